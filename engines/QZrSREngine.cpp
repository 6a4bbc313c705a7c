/*
 * Builds the signed URL that opens a recognition session, from the endpoint and keys in the
 * settings and the stream parameters held by the base class. Those parameters must be set before
 * GetUrl() is called, since the URL fixes them for the connection.
 */
#include "QZrSREngine.h"

#include "AppSettings.h"
#include "AppUtils.h"

#include <QCryptographicHash>

namespace ZRASR {

QZrSREngine::QZrSREngine(QObject *parent)
    : QSREngineBase(parent)
{
}

QString QZrSREngine::GetUrl()
{
    const QString endpoint = AppSettings::String(QStringLiteral("engines/zr_endpoint"));
    const QString appKey = AppSettings::String(QStringLiteral("engines/zr_app_key"));
    const QString appSecret = AppSettings::String(QStringLiteral("engines/zr_app_secret"));

    // Salt and time are drawn once and kept, because the signature and the query must carry the
    // same values.
    const QString salt = NewSalt();
    const QString curtime = QString::number(CurrentTime());
    const QString sign = QString::fromLatin1(
        QCryptographicHash::hash((appKey + salt + curtime + appSecret).toUtf8(), QCryptographicHash::Sha256)
            .toHex());

    QString query;
    query += QStringLiteral("rate=") + QString::number(SampleRate());
    query += QStringLiteral("&channel=") + QString::number(Channels());
    query += QStringLiteral("&format=") + PercentEncode(Format());
    query += QStringLiteral("&langType=") + PercentEncode(Language());
    query += QStringLiteral("&appKey=") + PercentEncode(appKey);
    query += QStringLiteral("&salt=") + PercentEncode(salt);
    query += QStringLiteral("&curtime=") + PercentEncode(curtime);
    query += QStringLiteral("&version=v1&sdkVersion=v1&signType=v4");
    query += QStringLiteral("&userid=") + PercentEncode(GetDeviceId());
    query += QStringLiteral("&osType=windows");
    query += QStringLiteral("&sign=") + PercentEncode(sign);

    // Encoding the finished query again turns its "&" into "%26", so it stays one value of "s".
    // The endpoint setting must already end where a parameter can follow, for instance in "?".
    return endpoint + QStringLiteral("s=") + PercentEncode(query) + QStringLiteral("&et=2");
}

} // namespace ZRASR
