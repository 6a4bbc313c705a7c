/*
 * Runs web login, automatic login and logout as asynchronous GET requests. SendRequest numbers
 * each request; OnReqestFinish takes only the reply with the latest number and lets m_state pick
 * the handler, so each sender must set m_state along with its request. A ticket reply starts the
 * poll timer, its timeout sends a poll, and the poll's reply either ends the attempt or starts the
 * timer again. The cookies in m_sessionCookies and the flag in m_current together decide whether
 * the user counts as signed in.
 */
#include "QLoginManager.h"

#include "AppSettings.h"
#include "AppUtils.h"
#include "BoundedJson.h"

#include <QDateTime>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <QtDebug>

namespace ZRASR {

namespace {

// Dynamic property that carries a request's number on its reply, from SendRequest to
// OnReqestFinish.
const char kRequestSerialProperty[] = "parlaneRequestSerial";

// Each request path already opens a query, because RequestTail, appended to it, begins with "&".
const char kTicketPath[] = "/login/acc/rp?app=client&product=RAVO&tp=qelcookie";
const char kPollPath[] = "/login/acc/poll?app=client&product=RAVO";
const char kAutoLoginPath[] = "/login/acc/co/cq?product=RAVO&cf=2&um=true";
const char kLogoutPath[] = "/login/acc/se/reset?product=RAVO&app=client";
const char kLoginPagePath[] = "/login.html?";

const char kPollHeader[] = "pc";
const char kTokenHeader[] = "RAVO-PC";

const char kMsgBadTicket[] = "服务器返回数据有错误，请稍后再试";
const char kMsgBadReply[] = "服务器返回数据有误，请稍后再试";
const char kMsgTimeout[] = "登录超时，请重新登录";
const char kMsgTokenExpired[] = "登录信息失效，请重新登录";
const char kMsgTooManyFailures[] = "连续6次登录失败，请1小时后再试";
const char kMsgNoSuchUser[] = "用户名不存在";
const char kMsgLocked[] = "登录失败，账号被锁定";
const char kMsgWrongPassword[] = "用户名或密码错误，请重新输入";
const char kMsgUnknown[] = "登录失败，发生未知错误";

constexpr int kDefaultPollIntervalMs = 2400;
constexpr int kDefaultPollLimit = 100;
constexpr int kDefaultRequestTimeoutMs = 15000;

qint64 CurrentUnixTime()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Trailing slashes go because the paths appended to an address begin with one: "host/base//"
// becomes "host/base".
QString Address(const char *key)
{
    QString address = AppSettings::String(QLatin1String(key));
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

QString ServiceAddress()
{
    return Address("account/service_url");
}

QString LoginAddress()
{
    return Address("account/login_url");
}

QString PageAddress()
{
    return Address("account/page_url");
}

int PollIntervalMs()
{
    return AppSettings::Int(QStringLiteral("account/poll_interval_ms"), kDefaultPollIntervalMs);
}

int PollLimit()
{
    return AppSettings::Int(QStringLiteral("account/poll_limit"), kDefaultPollLimit);
}

// Every request but the login page ends with this tail. Values from the
// machine are percent-encoded, so a host name cannot add fields.
QString RequestTail()
{
    // A single arg call fills all markers in one pass. Chained calls would search the inserted
    // text again and take an encoded space, "%20", for a place marker.
    return QStringLiteral("&rnd=%1&keyfrom=%2&imei=%3&device=%4")
        .arg(QString::number(CurrentUnixTime()),
             PercentEncode(AppSettings::String(QStringLiteral("account/keyfrom"))),
             PercentEncode(GetDeviceId()),
             PercentEncode(QHostInfo::localHostName()));
}

// A server-supplied text that goes into a history line must not carry the
// line's separators.
QString StripRecordSeparators(QString text)
{
    text.remove(QLatin1Char('\t'));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

QString TpcodeMessage(int tpcode)
{
    switch (tpcode) {
    case 412:
        return QString::fromUtf8(kMsgTooManyFailures);
    case 420:
        return QString::fromUtf8(kMsgNoSuchUser);
    case 422:
        return QString::fromUtf8(kMsgLocked);
    case 460:
        return QString::fromUtf8(kMsgWrongPassword);
    // Any other code, 0 included, gets the unknown-error text.
    default:
        return QString::fromUtf8(kMsgUnknown);
    }
}

int RequestTimeoutMs()
{
    return AppSettings::Int(QStringLiteral("account/timeout_ms"), kDefaultRequestTimeoutMs);
}

// The token travels as a request header: only visible ASCII, so that it can
// neither end the header nor add one.
bool IsHeaderSafeToken(const QString &token)
{
    // An empty token passes, as it has no character to fail on; AutoLogin rules it out separately.
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QNetworkRequest MakeRequest(const QString &url)
{
    return QNetworkRequest(QUrl(url, QUrl::TolerantMode));
}

bool ParseObject(const QString &body, QJsonObject *object)
{
    const std::optional<QJsonObject> parsed = BoundedJson::ParseObject(body.toUtf8());
    if (!parsed)
        return false;
    *object = *parsed;
    return true;
}

} // namespace

QLoginManager::QLoginManager(QObject *parent)
    : QObject(parent)
{
    m_network.setCookieJar(new QNetworkCookieJar(&m_network));
    // Single shot, because the next poll is scheduled only once the last one has been answered;
    // slow replies therefore do not pile up requests.
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &QLoginManager::OnPollLogin);
    // AutoLogin takes the newest record from memory, so the history has to be loaded before it can
    // be called.
    m_history.Load();
}

QLoginManager::~QLoginManager() = default;

void QLoginManager::StartLogin(bool remember)
{
    m_pollCount = 0;
    // A new attempt ends the polling of the one before.
    m_pollTimer.stop();
    m_polling = false;
    m_remember = remember;
    SendRequest(MakeRequest(ServiceAddress() + QLatin1String(kTicketPath) + RequestTail()));
    m_state = LoginTicket;
}

void QLoginManager::StopPolling()
{
    // This only keeps OnPollReply from scheduling another poll. One that is already scheduled or
    // in flight still completes, and a success it reports is still handled.
    m_polling = false;
}

void QLoginManager::OnPollLogin()
{
    QNetworkRequest request = MakeRequest(ServiceAddress() + QLatin1String(kPollPath) + RequestTail());
    request.setRawHeader(kPollHeader, m_pc.toUtf8());
    SendRequest(request);
    m_state = LoginPoll;
}

void QLoginManager::AutoLogin()
{
    LoginRecord newest;
    // With no stored login to use, this ends silently: no request is sent and loginFinished is not
    // emitted.
    if (!m_history.GetNewest(newest) || !newest.autoLogin || newest.token.isEmpty())
        return;
    if (!IsHeaderSafeToken(newest.token)) {
        qWarning("Login history: the stored login token is not usable");
        return;
    }

    m_pollTimer.stop();
    m_polling = false;
    QNetworkRequest request = MakeRequest(LoginAddress() + QLatin1String(kAutoLoginPath) + RequestTail());
    request.setRawHeader(kTokenHeader, newest.token.toUtf8());
    SendRequest(request);
    m_state = LoginAutomatic;
    // Kept until the reply comes: OnAutoLoginReply builds m_current from these values, since it
    // reads nothing about the user from the answer itself.
    m_accountName = newest.userName;
    m_storedToken = newest.token;
    m_storedUserId = newest.userId;
}

void QLoginManager::Logout()
{
    if (!IsLoggedIn())
        return;

    QNetworkRequest request = MakeRequest(LoginAddress() + QLatin1String(kLogoutPath) + RequestTail());
    // The request takes its copy of the cookies here, before the list is cleared below.
    request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(m_sessionCookies));
    SendRequest(request);
    m_state = LoginLogout;

    // The next start must not sign this user in again.
    if (!m_history.ClearNewestAutoLogin())
        qWarning("Login history: the automatic login could not be cleared");

    // The answer is not awaited: the user is logged out at once.
    m_current.loggedIn = false;
    m_sessionCookies.clear();
}

bool QLoginManager::IsLoggedIn() const
{
    // Both are needed: Logout resets both, while an automatic login fills the cookies before its
    // answer has been judged.
    return m_current.loggedIn && !m_sessionCookies.isEmpty();
}

QString QLoginManager::GetAccountName() const
{
    return m_accountName;
}

QString QLoginManager::GetCookieQuery() const
{
    QStringList pairs;
    // Names and values are joined as they stand, without percent-encoding: cookies A=1 and B=2
    // give "A=1&B=2".
    for (const QNetworkCookie &cookie : m_sessionCookies)
        pairs.append(QStringLiteral("%1=%2").arg(QString::fromUtf8(cookie.name()), QString::fromUtf8(cookie.value())));
    return pairs.join(QLatin1Char('&'));
}

QString QLoginManager::GetCookieString() const
{
    QStringList pairs;
    for (const QNetworkCookie &cookie : m_sessionCookies)
        pairs.append(QStringLiteral("%1:%2").arg(QString::fromUtf8(cookie.name()), QString::fromUtf8(cookie.value())));
    return pairs.join(QLatin1Char(';'));
}

void QLoginManager::SendRequest(const QNetworkRequest &request)
{
    QNetworkReply *reply = m_network.get(request);
    // Raising the number here makes every earlier reply outdated, including one still in flight.
    reply->setProperty(kRequestSerialProperty, ++m_requestSerial);
    connect(reply, &QNetworkReply::finished, this, &QLoginManager::OnReqestFinish);
    // A server that never answers fails the request like a network error.
    QTimer::singleShot(RequestTimeoutMs(), reply, [reply] { reply->abort(); });
}

// The pci comes from the server and the other values from the machine; all
// are percent-encoded, so none can add or change a field of the page URL.
QString QLoginManager::LoginPageUrl() const
{
    return PageAddress() + QLatin1String(kLoginPagePath)
        + QStringLiteral("&imei=%1&pci=%2&device=%3&app=%4")
              .arg(PercentEncode(GetDeviceId()), PercentEncode(m_pci), PercentEncode(QHostInfo::localHostName()),
                   QStringLiteral("client"));
}

void QLoginManager::SchedulePoll()
{
    m_pollTimer.start(PollIntervalMs());
}

void QLoginManager::OnReqestFinish()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Placed before the early returns so that dropped replies are freed too. The object stays
    // valid until control is back in the event loop.
    reply->deleteLater();

    // A reply to anything but the latest request belongs to an attempt that
    // is over.
    if (reply->property(kRequestSerialProperty).toULongLong() != m_requestSerial)
        return;

    // Read before the error check, because a ticket request answered with status 500 carries its
    // error code in the body.
    const QString body = QString::fromUtf8(reply->readAll());

    if (reply->error() != QNetworkReply::NoError || body.isEmpty()) {
        // EndPolling sets m_state to LoginIdle, so the next test returns for a failed poll.
        if (m_state == LoginPoll)
            EndPolling();
        if (m_state != LoginTicket)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without an HTTP status, as when the server never answered, the code is 0 and the page
        // "Error" is announced.
        const int code = status.isValid() ? status.toInt() : 0;
        if (code == 500)
            ShowErrorCode(body);
        else if (code != 200)
            emit getIndexFinished(QStringLiteral("Error"));
        return;
    }

    switch (m_state) {
    case LoginTicket:
        OnTicketReply(body);
        break;
    case LoginPoll:
        OnPollReply(reply, body);
        break;
    case LoginAutomatic:
        // Must come before OnAutoLoginReply, which builds the cookie string of m_current from this
        // list.
        m_sessionCookies = m_network.cookieJar()->cookiesForUrl(reply->url());
        OnAutoLoginReply(body);
        break;
    case LoginLogout:
    case LoginSignedIn:
        break;
    default:
        emit loginFinished(false, QString::fromUtf8(kMsgBadReply));
        break;
    }
}

void QLoginManager::ParseTicket(const QString &body)
{
    // Cleared first, so a bad answer cannot leave the previous ticket in use. Both values are set
    // together or stay empty, which OnTicketReply takes as failure.
    m_pc.clear();
    m_pci.clear();
    QJsonObject ticket;
    if (!ParseObject(body, &ticket))
        return;
    const QJsonValue pc = ticket.value(QLatin1String("pc"));
    const QJsonValue pci = ticket.value(QLatin1String("pci"));
    if (pc.isString() && pci.isString()) {
        m_pc = pc.toString();
        m_pci = pci.toString();
    }
}

void QLoginManager::OnTicketReply(const QString &body)
{
    ParseTicket(body);
    if (m_pc.isEmpty() || m_pci.isEmpty()) {
        emit loginFinished(false, QString::fromUtf8(kMsgBadTicket));
        return;
    }
    emit getIndexFinished(LoginPageUrl());
    m_polling = true;
    SchedulePoll();
}

void QLoginManager::OnPollReply(QNetworkReply *reply, const QString &body)
{
    // Counts replies, not time. With the default limit of 100, replies 1 to 100 are examined and
    // the 101st ends in the timeout message whatever it says; at 2400 ms between polls that is at
    // least four minutes.
    const int handled = m_pollCount++;
    if (handled >= PollLimit()) {
        m_state = LoginIdle;
        emit loginFinished(false, QString::fromUtf8(kMsgTimeout));
        return;
    }

    QJsonObject answer;
    if (!ParseObject(body, &answer)) {
        EndPolling();
        return;
    }

    // A missing or non-boolean "login" counts as false, so the polling goes on until the service
    // sends a JSON true.
    if (answer.value(QLatin1String("login")).toBool()) {
        if (!IsHeaderSafeToken(answer.value(QLatin1String("RAVO-PC")).toString())) {
            m_state = LoginIdle;
            emit loginFinished(false, QString::fromUtf8(kMsgBadReply));
            return;
        }
        // The cookies must be in place before OnPollSuccess, which stores them as text in
        // m_current. The state changes and the signal goes out last, so listeners find the session
        // complete.
        m_sessionCookies = m_network.cookieJar()->cookiesForUrl(reply->url());
        OnPollSuccess(answer);
        m_state = LoginSignedIn;
        emit loginFinished(true, QString());
        return;
    }
    if (m_polling)
        SchedulePoll();
}

void QLoginManager::EndPolling()
{
    m_state = LoginIdle;
    // Once StopPolling has been called no page is waiting, so the failure is not announced.
    if (!m_polling)
        return;
    // The page would go on waiting for a login that can no longer finish.
    m_polling = false;
    emit getIndexFinished(QStringLiteral("Error"));
}

void QLoginManager::OnPollSuccess(const QJsonObject &reply)
{
    // The token needs no stripping: OnPollReply has already refused any character below 0x21, TAB
    // and line ends among them. The user id and name are not checked there, and a TAB in either
    // would make Parse reject the saved line.
    const QString token = reply.value(QLatin1String("RAVO-PC")).toString();
    const QString userId = StripRecordSeparators(reply.value(QLatin1String("userid")).toString());
    const QString userName = StripRecordSeparators(reply.value(QLatin1String("username")).toString());

    m_accountName = userName;
    // m_remember becomes the record's automatic-login flag, which AutoLogin tests in a later run.
    // A failed save is only logged; the login itself stands.
    m_current.Set(userName, QString(), m_remember, userId, token, 0, QString(), GetCookieString(), true);
    if (!m_history.Add(m_current))
        qWarning("Login history: the login could not be saved");
}

void QLoginManager::OnAutoLoginReply(const QString &body)
{
    QJsonObject answer;
    if (!ParseObject(body, &answer))
        return;

    if (!answer.value(QLatin1String("login")).toBool()) {
        emit loginFinished(false, QString::fromUtf8(kMsgTokenExpired));
        return;
    }
    // The history is not written again, since this user and token were read from its newest
    // record.
    m_current.Set(m_accountName, QString(), true, m_storedUserId, m_storedToken, 0, QString(), GetCookieString(),
                  true);
    m_state = LoginSignedIn;
    emit loginFinished(true, QString());
}

void QLoginManager::ShowErrorCode(const QString &body)
{
    QJsonObject answer;
    if (!ParseObject(body, &answer))
        return;
    const QJsonValue tpcode = answer.value(QLatin1String("tpcode"));
    // Only an explicit JSON null ends here. A missing tpcode is undefined rather than null, so it
    // goes on as 0 and gives the unknown-error text.
    if (tpcode.isNull())
        return;
    emit loginFinished(false, TpcodeMessage(tpcode.toInt(0)));
}

} // namespace ZRASR
