/*
 * Adapts the shared WebSocket engine to a service with its own signed address and message format.
 * GetUrl() builds the address from the settings when a session starts, and ParseResult() turns
 * each incoming message into recognized() or error(). Connection handling, audio sending and
 * tracing stay in the base class.
 */
#include "QPqSREngine.h"

#include "AppSettings.h"
#include "AppUtils.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ZRASR {

QPqSREngine::QPqSREngine(QObject *parent)
    : QSREngineBase(parent)
{
}

QString QPqSREngine::GetUrl()
{
    const QString endpoint = AppSettings::String(QStringLiteral("engines/pq_endpoint"));
    const QString appId = AppSettings::String(QStringLiteral("engines/pq_app_id"));
    const QString appKey = AppSettings::String(QStringLiteral("engines/pq_app_key"));

    // The clock is read once, because the checksum covers the same time text that the URL carries.
    const QString curtime = QString::number(CurrentTime());
    const QByteArray digest = Md5Hex(appId + curtime).toLatin1();
    const QString checksum = QString::fromLatin1(HmacSha1(digest, appKey.toUtf8()).toBase64());

    // Base64 can contain +, / and =, which have a meaning of their own in a query, hence the
    // percent encoding.
    return endpoint + QStringLiteral("appkey=") + PercentEncode(appId) + QStringLiteral("&curtime=") + curtime
        + QStringLiteral("&checksum=") + PercentEncode(checksum) + QStringLiteral("&lan=")
        + PercentEncode(Language());
}

void QPqSREngine::ParseResult(const QString &message)
{
    const std::optional<QJsonObject> parsed = MessageObject(message);
    if (!parsed)
        return;
    const QJsonObject &root = *parsed;

    const QString code = root.value(QLatin1String("code")).toString();
    // The code must be a JSON string; a number or a missing field reads as empty and is reported
    // as an error.
    if (code != QLatin1String("10000")) {
        emit error(QStringLiteral("error code = %1").arg(code), EL_Restart);
        return;
    }

    const QString action = root.value(QLatin1String("action")).toString();
    if (action == QLatin1String("started")) {
        m_sid = root.value(QLatin1String("sid")).toString();
        return;
    }
    if (action != QLatin1String("recognition"))
        return;

    const QJsonObject data = root.value(QLatin1String("data")).toObject();
    const QJsonObject st = data.value(QLatin1String("st")).toObject();
    // A missing type also reads as 0 and so counts as complete.
    const bool complete = st.value(QLatin1String("type")).toInt() == 0;
    const int start = st.value(QLatin1String("bg")).toInt();
    const int end = st.value(QLatin1String("ed")).toInt();

    QString text;
    const QJsonArray words = st.value(QLatin1String("ws")).toArray();
    for (const QJsonValue &word : words)
        text += word.toObject().value(QLatin1String("w")).toString();

    if (!text.isEmpty())
        emit recognized(text, start, end, complete);
}

bool QPqSREngine::SendEnd()
{
    Socket().sendBinaryMessage(TextEndMessage());
    return true;
}

void QPqSREngine::SetLanguage(const QString &code)
{
    SetServiceLanguage(code == QLatin1String("zh-CHS") ? QStringLiteral("zh") : code);
}

int QPqSREngine::GetPacketSize()
{
    // 640 samples of 16-bit mono, 40 ms at 16 kHz.
    return 1280;
}

} // namespace ZRASR
