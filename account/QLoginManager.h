#pragma once

#include "LoginHistory.h"
#include "LoginRecord.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <QTimer>

class QJsonObject;
class QNetworkReply;
class QNetworkRequest;

namespace ZRASR {

// Which request of the login manager is in flight.
enum LoginRequestState : int {
    LoginIdle = 0,
    LoginTicket = 1,
    LoginPoll = 2,
    LoginAutomatic = 4,
    LoginLogout = 5,
    LoginSignedIn = 6,
};

// Signs the user in to the account service.
//
// A web login asks the service for a ticket, announces the URL of the
// service's own login page (getIndexFinished) for the login window to show
// and polls the service until the page reports success, the poll limit is
// reached or the window stops the polling. Success yields the session
// cookies, a login token and the user, who is put first in the login
// history; later runs sign the newest user in with that token
// (AutoLogin). Logout resets the session at the service.
//
// Only the reply of the request sent last is handled: a reply that belongs
// to an earlier attempt is dropped, and a new StartLogin or AutoLogin
// cancels the poll that was scheduled before it. Every request fails as a
// network error when it has not finished within account/timeout_ms; a poll
// that fails, or is answered with anything but JSON, ends the web login and
// announces the page "Error". A login token that could not travel as a
// header (anything but visible ASCII) fails the login.
class QLoginManager : public QObject
{
    Q_OBJECT

public:
    explicit QLoginManager(QObject *parent = nullptr);
    ~QLoginManager() override;

    void StartLogin(bool remember);
    void StopPolling();
    void AutoLogin();
    void Logout();

    bool IsLoggedIn() const;
    QString GetAccountName() const;
    // The session cookies as "name=value" pairs joined by "&".
    QString GetCookieQuery() const;

signals:
    // True with an empty text after a web or automatic login, else false
    // with a message for the user.
    void loginFinished(bool bSuc, const QString &qsMsg);
    // The login page to show, or "Error" when the ticket request failed.
    void getIndexFinished(const QString &index);

public slots:
    void OnReqestFinish();
    void OnPollLogin();

private:
    void SendRequest(const QNetworkRequest &request);
    QString LoginPageUrl() const;
    void SchedulePoll();

    void OnTicketReply(const QString &body);
    void ParseTicket(const QString &body);
    void OnPollReply(QNetworkReply *reply, const QString &body);
    // A poll failed or was answered with something else than JSON: the
    // login cannot go on, and a window still waiting shows its failure text.
    void EndPolling();
    void OnPollSuccess(const QJsonObject &reply);
    void OnAutoLoginReply(const QString &body);
    void ShowErrorCode(const QString &body);
    QString GetCookieString() const;

    QString m_accountName;
    QString m_storedToken;
    QString m_storedUserId;
    QString m_pc;
    QString m_pci;
    bool m_polling = false;
    int m_pollCount = 0;
    LoginRequestState m_state = LoginIdle;
    quint64 m_requestSerial = 0;
    QNetworkAccessManager m_network;
    QList<QNetworkCookie> m_sessionCookies;
    LoginHistory m_history;
    LoginRecord m_current;
    bool m_remember = false;
    QTimer m_pollTimer;
};

} // namespace ZRASR
