/*
 * Builds the service's URLs from settings with built-in fallbacks. Each URL function normalizes
 * the slashes of its base address, appends its path and query, and hands the text to Checked(),
 * which returns it only if IsAllowed() accepts scheme and host. Callers therefore have to test the
 * result for validity before opening it.
 */
#include "LiveEndpoints.h"

#include "AppSettings.h"

#include <QHostAddress>
#include <QLoggingCategory>

#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcLive, "parlane.live")

QUrl Checked(const QString& text, const QString& secureScheme, const QString& plainScheme)
{
    const QUrl url(text, QUrl::TolerantMode);
    // The log line leaves out the query, which is where the socket URLs carry the token.
    if (!LiveEndpoints::IsAllowed(url, secureScheme, plainScheme)) {
        qCWarning(lcLive) << "live service address refused (needs" << secureScheme << "or" << plainScheme
                          << "to a loopback host):" << url.toDisplayString(QUrl::RemoveQuery);
        return QUrl();
    }
    return url;
}

QString WebSocketBase()
{
    QString base = LiveEndpoints::Setting("live/ws_base", "wss://live.vosker.example/");
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString EncodedToken(const QString& connectToken)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(connectToken));
}

} // namespace

QString LiveEndpoints::Setting(const char* key, const char* fallback)
{
    return AppSettings::String(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// The URL's scheme is lowercased before comparing, so both scheme arguments must be given in lower
// case.
bool LiveEndpoints::IsAllowed(const QUrl& url, const QString& secureScheme, const QString& plainScheme)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == secureScheme)
        return true;
    if (scheme != plainScheme)
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // No name is looked up: a host name other than "localhost" gives a null address and is refused
    // for the plain scheme.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl LiveEndpoints::VerifyCodeUrl()
{
    QString base = Setting("live/http_base", "https://live.vosker.example");
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return Checked(base + QStringLiteral("/openapi/verifyUserLiveCode"), QStringLiteral("https"),
        QStringLiteral("http"));
}

QUrl LiveEndpoints::TextSocketUrl(const QString& connectToken)
{
    return Checked(
        WebSocketBase() + QStringLiteral("hts-lumet-api?connectToken=%1").arg(EncodedToken(connectToken)),
        QStringLiteral("wss"), QStringLiteral("ws"));
}

QUrl LiveEndpoints::BinarySocketUrl(const QString& cid, const QString& connectToken)
{
    // Both values are filled in together, so an escape in the token such as "%2F" isn't taken for
    // a placeholder.
    return Checked(WebSocketBase()
            + QStringLiteral("hts-lumet-binaryapi?conferenceId=%1&connectToken=%2&type=source")
                  .arg(cid, EncodedToken(connectToken)),
        QStringLiteral("wss"), QStringLiteral("ws"));
}

QString LiveEndpoints::ConferenceIdText(double conferenceId)
{
    // Halves round away from zero, so 2.5 gives "3". The 'f' format keeps large ids out of
    // exponent notation, which would break the destinations built from them.
    return QString::number(std::round(conferenceId), 'f', 0);
}
