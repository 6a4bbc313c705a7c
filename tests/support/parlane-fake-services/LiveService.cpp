/*
 * Answers the live code check over HTTP by comparing the code in the request body with the two
 * configured ones. The verdict goes both to the log and into the errorCode of the JSON answer. The
 * configuration and the log are held by reference, so both must outlive the service.
 */
#include "LiveService.h"

#include "ServiceConfig.h"
#include "ServiceLog.h"

#include <QJsonDocument>

LiveService::LiveService(const ServiceConfig &config, ServiceLog &log)
    : m_config(config)
    , m_log(log)
{
}

bool LiveService::handle(const FakeHttpRequest &request, FakeHttpResponse *response)
{
    if (request.path != QLatin1String(VerifyPath))
        return false;

    const QByteArray prefix = "userConferenceLiveCode=";
    // What follows the prefix is the code as it stands, without URL decoding:
    // "userConferenceLiveCode=123456" gives "123456". A body without the prefix leaves the code
    // null.
    const QString code = request.body.startsWith(prefix) ? QString::fromUtf8(request.body.mid(prefix.size()))
                                                         : QString();
    int errorCode = 400;
    if (request.method == "POST" && code == m_config.liveCode)
        errorCode = 201;
    else if (request.method == "POST" && code == m_config.endedLiveCode)
        errorCode = 206;

    m_log.write(QStringLiteral("live"), QStringLiteral("verify"),
                {{QStringLiteral("method"), QString::fromLatin1(request.method)},
                 {QStringLiteral("body"), QString::fromUtf8(request.body)},
                 {QStringLiteral("content_type"), QString::fromLatin1(request.header("content-type"))},
                 {QStringLiteral("code"), code},
                 {QStringLiteral("error_code"), errorCode}});

    // The HTTP status stays 200 for each verdict; a client learns of a refusal from errorCode
    // alone.
    QJsonObject answer{{QStringLiteral("errorCode"), errorCode}};
    if (errorCode == 201) {
        answer.insert(QStringLiteral("data"),
                      QJsonObject{{QStringLiteral("conferenceId"), m_config.liveConferenceId},
                                  {QStringLiteral("connectToken"), m_config.liveToken},
                                  {QStringLiteral("translatorNum"), 1},
                                  {QStringLiteral("translateOrder"), 1}});
    }
    *response = json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    return true;
}
