/*
 * Supplies the URL check and message shapes for one recognizer connection. checkUrl() unpacks a
 * query nested inside the "s" parameter and verifies key and signature; the send methods wrap
 * their data in JSON with an errorCode and an action. Segment ids come from a function handed in
 * by the creator, which is called once per sentence.
 */
#include "ZrRecognizerSession.h"

#include "ServiceConfig.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QUrlQuery>
#include <QWebSocket>

ZrRecognizerSession::ZrRecognizerSession(QWebSocket *socket, int connection, const ServiceConfig &config,
                                         ServiceLog &log, SegmentIds segmentIds, QObject *parent)
    : RecognizerSession(socket, connection, config, log, parent)
    , m_segmentIds(std::move(segmentIds))
{
}

bool ZrRecognizerSession::checkUrl(QJsonObject *fields, QString *language)
{
    const QUrl url = socket()->requestUrl();
    // Kept encoded here so that each level is decoded exactly once: %2520 in the URL becomes %20
    // in the inner query and a space in the value.
    const QUrlQuery outer(url.query(QUrl::FullyEncoded));
    // The request's own query, whose values are percent-encoded once more.
    const QUrlQuery inner(outer.queryItemValue(QStringLiteral("s"), QUrl::FullyDecoded));
    const auto value = [&inner](const char *name) {
        return inner.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };

    // All inner parameters go to the log; when a name repeats, the last value stays.
    QJsonObject params;
    const auto items = inner.queryItems(QUrl::FullyDecoded);
    for (const auto &item : items)
        params.insert(item.first, item.second);

    const QString appKey = value("appKey");
    const QString salt = value("salt");
    const QString curtime = value("curtime");
    // SHA-256 over key, salt, time and secret, joined without separators and compared as lowercase
    // hex. The key in the hash is the one the client sent, so key and signature are judged
    // separately and the log shows which one failed.
    const QByteArray expected = QCryptographicHash::hash((appKey + salt + curtime + config().zrAppSecret).toUtf8(),
                                                         QCryptographicHash::Sha256)
                                    .toHex();
    const bool appKeyOk = appKey == config().zrAppKey;
    const bool signOk = value("sign").toLatin1() == expected;

    fields->insert(QStringLiteral("path"), url.path());
    fields->insert(QStringLiteral("et"), outer.queryItemValue(QStringLiteral("et"), QUrl::FullyDecoded));
    fields->insert(QStringLiteral("params"), params);
    fields->insert(QStringLiteral("app_key_ok"), appKeyOk);
    fields->insert(QStringLiteral("sign_ok"), signOk);
    // Positive when the client's clock is behind. The skew is only logged and doesn't affect the
    // result; a missing or malformed curtime counts as 0.
    fields->insert(QStringLiteral("curtime_skew"), QDateTime::currentSecsSinceEpoch() - curtime.toLongLong());
    *language = value("langType");
    return appKeyOk && signOk;
}

bool ZrRecognizerSession::isEndMessage(const QByteArray &data, bool binary) const
{
    // An exact byte comparison: an added space or a binary frame with the same content doesn't end
    // the stream.
    return !binary && data == R"({"end":"true"})";
}

void ZrRecognizerSession::sendStarted()
{
    sendJson({{QStringLiteral("errorCode"), QStringLiteral("0")}, {QStringLiteral("action"), QStringLiteral("started")}});
}

void ZrRecognizerSession::sendRejected()
{
    // "appKey无效" in the client's table: the session stops with a warning.
    sendJson({{QStringLiteral("errorCode"), QStringLiteral("108")}, {QStringLiteral("action"), QStringLiteral("error")}});
}

void ZrRecognizerSession::sendResult(const ScriptedResult &result)
{
    // m_sentence starts at -1, so sentence 0 fetches an id at once. Further partials and the final
    // of that sentence reuse it; sentence 1 fetches the next.
    if (result.sentence != m_sentence) {
        m_sentence = result.sentence;
        m_segmentId = m_segmentIds();
    }
    const QJsonObject st = sentenceObject(result);
    sendJson({
        {QStringLiteral("errorCode"), QStringLiteral("0")},
        {QStringLiteral("action"), QStringLiteral("recognition")},
        {QStringLiteral("result"), QJsonArray{QJsonObject{{QStringLiteral("seg_id"), m_segmentId}, {QStringLiteral("st"), st}}}},
    });
}
