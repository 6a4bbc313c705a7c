/*
 * Supplies the parts of a recognizer session that are particular to this service, while the base
 * class drives the order of calls. At the start checkUrl() verifies the signature, and its result
 * leads to sendStarted() or sendRejected(). After that isEndMessage() is asked about incoming
 * messages, and sendResult() wraps each scripted result in the service's envelope.
 */
#include "PqRecognizerSession.h"

#include "ServiceConfig.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

// The session id is 32 hex digits without braces or hyphens. It is made once, so the started
// message and all results of a connection carry the same one.
PqRecognizerSession::PqRecognizerSession(QWebSocket *socket, int connection, const ServiceConfig &config,
                                         ServiceLog &log, QObject *parent)
    : RecognizerSession(socket, connection, config, log, parent)
    , m_sid(QUuid::createUuid().toString(QUuid::Id128))
{
}

// The fields are filled in whether or not the check passes, because the caller logs them before it
// rejects a connection.
bool PqRecognizerSession::checkUrl(QJsonObject *fields, QString *language)
{
    const QUrl url = socket()->requestUrl();
    // The query stays encoded until a value is picked, so an escaped "&" inside a value cannot
    // split it.
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    const auto value = [&query](const char *name) {
        return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };

    const QString appId = value("appkey");
    const QString curtime = value("curtime");
    // The HMAC runs over the lower-case hex text of this MD5, 32 characters, not over its 16 raw
    // bytes. The order is appkey, then curtime.
    const QByteArray digest = QCryptographicHash::hash((appId + curtime).toUtf8(), QCryptographicHash::Md5).toHex();
    const QByteArray expected
        = QMessageAuthenticationCode::hash(digest, config().pqAppKey.toUtf8(), QCryptographicHash::Sha1).toBase64();
    const bool appIdOk = appId == config().pqAppId;
    const bool checksumOk = value("checksum").toLatin1() == expected;

    fields->insert(QStringLiteral("path"), url.path());
    fields->insert(QStringLiteral("params"), QJsonObject{
                                                 {QStringLiteral("appkey"), appId},
                                                 {QStringLiteral("curtime"), curtime},
                                                 {QStringLiteral("checksum"), value("checksum")},
                                                 {QStringLiteral("lan"), value("lan")},
                                             });
    fields->insert(QStringLiteral("app_id_ok"), appIdOk);
    fields->insert(QStringLiteral("checksum_ok"), checksumOk);
    // Only logged: a stale curtime does not fail the check. The skew is positive for a past time,
    // so 990 received at 1000 gives 10, and text that is no number counts as 0.
    fields->insert(QStringLiteral("curtime_skew"), QDateTime::currentSecsSinceEpoch() - curtime.toLongLong());
    *language = value("lan");
    return appIdOk && checksumOk;
}

bool PqRecognizerSession::isEndMessage(const QByteArray &data, bool binary) const
{
    // Compares byte for byte, so the same JSON with an added space, or sent as a text message, is
    // not an end message.
    return binary && data == R"({"end":"true"})";
}

void PqRecognizerSession::sendStarted()
{
    sendJson({
        {QStringLiteral("code"), QStringLiteral("10000")},
        {QStringLiteral("action"), QStringLiteral("started")},
        {QStringLiteral("sid"), m_sid},
        {QStringLiteral("desc"), QStringLiteral("success")},
    });
}

void PqRecognizerSession::sendRejected()
{
    sendJson({
        {QStringLiteral("code"), QStringLiteral("10105")},
        {QStringLiteral("action"), QStringLiteral("error")},
        {QStringLiteral("desc"), QStringLiteral("illegal access")},
    });
}

void PqRecognizerSession::sendResult(const ScriptedResult &result)
{
    const QJsonObject st = sentenceObject(result);
    sendJson({
        {QStringLiteral("code"), QStringLiteral("10000")},
        {QStringLiteral("action"), QStringLiteral("recognition")},
        {QStringLiteral("sid"), m_sid},
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("st"), st}}},
    });
}
