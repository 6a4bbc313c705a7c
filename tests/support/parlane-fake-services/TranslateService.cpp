/*
 * Answers translation requests on one path. handle() recomputes the signature from the query, logs
 * the request with the verdict, and replies with either an error or the prefixed text. Every
 * request on the path is logged once, whether it is accepted or refused.
 */
#include "TranslateService.h"

#include "ServiceLog.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

TranslateService::TranslateService(const ServiceConfig &config, ServiceLog &log)
    : m_config(config)
    , m_log(log)
{
}

QString TranslateService::translate(const QString &text)
{
    return QStringLiteral("译:") + text;
}

bool TranslateService::handle(const FakeHttpRequest &request, FakeHttpResponse *response)
{
    // Returning false leaves the response untouched for a path that isn't this service's.
    if (request.path != QLatin1String("/translate_a"))
        return false;

    const QString text = queryValue(request, QStringLiteral("i"));
    const QString client = queryValue(request, QStringLiteral("client"));
    const QString salt = queryValue(request, QStringLiteral("salt"));
    const QString sign = queryValue(request, QStringLiteral("sign"));
    // The signature is the MD5 of client, text, salt and secret joined without separators, over
    // the decoded UTF-8 text. toHex() gives lowercase digits, so a signature in uppercase doesn't
    // match.
    const QByteArray expected = QCryptographicHash::hash(
                                    (client + text + salt + m_config.translateSecret).toUtf8(), QCryptographicHash::Md5)
                                    .toHex();
    const bool verified = client == m_config.translateClient
        && queryValue(request, QStringLiteral("keyfrom")) == m_config.translateKeyFrom && sign.toLatin1() == expected;

    QJsonObject fields{
        {QStringLiteral("query"), queryObject(request)},
        {QStringLiteral("from"), queryValue(request, QStringLiteral("from"))},
        {QStringLiteral("to"), queryValue(request, QStringLiteral("to"))},
    };
    fields.insert(QStringLiteral("text"), text);
    // Refused requests are counted too, so "n" is the position among all requests on this path.
    fields.insert(QStringLiteral("n"), ++m_count);
    fields.insert(QStringLiteral("verified"), verified);

    if (!verified) {
        m_log.write(QStringLiteral("translate"), QStringLiteral("request"), fields);
        *response = json(R"({"errorCode":"202","error":202})");
        return true;
    }

    const QString result = translate(text);
    fields.insert(QStringLiteral("result"), result);
    m_log.write(QStringLiteral("translate"), QStringLiteral("request"), fields);

    // From "en" to "fr" gives "en2fr".
    const QString type = queryValue(request, QStringLiteral("from")) + QLatin1Char('2')
        + queryValue(request, QStringLiteral("to"));
    const QJsonObject piece{{QStringLiteral("src"), text}, {QStringLiteral("tgt"), result}};
    // translateResult is an array within an array, [[{"src", "tgt"}]]. The explicit QJsonValue
    // keeps the outer level, since bare nested braces could be read as a copy of the inner array.
    const QJsonObject answer{
        {QStringLiteral("type"), type},
        {QStringLiteral("errorCode"), QStringLiteral("0")},
        {QStringLiteral("error"), 0},
        {QStringLiteral("translateResult"), QJsonArray{QJsonValue(QJsonArray{piece})}},
    };
    *response = json(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    return true;
}
