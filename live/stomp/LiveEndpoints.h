#pragma once

#include <QString>
#include <QUrl>

// Addresses and destinations of the live conference service, read from the
// settings group "live" at every call.
//
// The service is reached over https and wss. Plain http and ws are accepted
// only for a loopback host (127.0.0.1, ::1, localhost), where the tests and
// the local fake services run; any other address is refused (an empty URL
// and a warning in the log), because the connect token travels in it.
class LiveEndpoints
{
public:
    // The live-code check: "live/http_base" followed by the check's path.
    static QUrl VerifyCodeUrl();

    // The two sockets of one conference, below "live/ws_base". The token is
    // percent-encoded; cid is the conference id as ConferenceIdText writes it.
    static QUrl TextSocketUrl(const QString& connectToken);
    static QUrl BinarySocketUrl(const QString& cid, const QString& connectToken);

    // A conference id as a whole decimal number in fixed notation, rounded
    // to the nearest whole number: 1234567.0 gives "1234567".
    static QString ConferenceIdText(double conferenceId);

    // A destination setting (a text with "%1" for the conference id, or a
    // base that "/" and the id follow).
    static QString Setting(const char* key, const char* fallback);

    static bool IsAllowed(const QUrl& url, const QString& secureScheme, const QString& plainScheme);
};
