/*
 * Answers the account requests by path and keeps the login state between them in memory. A ticket
 * request makes a pc and pci pair: the login page and its form carry pci, while the polling client
 * sends pc in a header, and m_ticketByPci links the two. Confirming marks the pc, and the next
 * poll with it uses up the ticket and opens a session. Automatic login needs no ticket and
 * compares a token instead, and logout drops the session named by the cookie.
 */
#include "AccountService.h"

#include "ServiceLog.h"

#include <QJsonDocument>
#include <QUuid>

namespace {

const char kSessionCookie[] = "PARLANE_FAKE_SESSION";

// Id128 gives 32 hex digits without braces or dashes, so the value fits into a query, a header or
// a cookie without escaping.
QString NewId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

FakeHttpResponse Html(const QString &body)
{
    FakeHttpResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = body.toUtf8();
    return response;
}

} // namespace

AccountService::AccountService(const ServiceConfig &config, ServiceLog &log)
    : m_config(config)
    , m_log(log)
{
}

// Returns false and leaves the response untouched for any other path, so that the caller can offer
// the request to the next service. Paths must match exactly, and the method is not looked at.
bool AccountService::handle(const FakeHttpRequest &request, FakeHttpResponse *response)
{
    const QString &path = request.path;
    if (path == QLatin1String("/login/acc/rp"))
        *response = ticket(request);
    else if (path == QLatin1String("/login.html"))
        *response = loginPage(request);
    else if (path == QLatin1String("/login/fake/confirm"))
        *response = confirm(request);
    else if (path == QLatin1String("/login/acc/poll"))
        *response = poll(request);
    else if (path == QLatin1String("/login/acc/co/cq"))
        *response = autoLogin(request);
    else if (path == QLatin1String("/login/acc/se/reset"))
        *response = logout(request);
    else
        return false;
    return true;
}

// keyfrom_ok is only recorded: a request with a wrong keyfrom gets the same answer, and a test has
// to find the mismatch in the log.
QJsonObject AccountService::requestFields(const FakeHttpRequest &request) const
{
    QJsonObject fields{{QStringLiteral("query"), queryObject(request)}};
    fields.insert(QStringLiteral("keyfrom_ok"), queryValue(request, QStringLiteral("keyfrom")) == m_config.accountKeyFrom);
    return fields;
}

FakeHttpResponse AccountService::ticket(const FakeHttpRequest &request)
{
    const QString pc = NewId();
    const QString pci = NewId();
    // Keyed by pci because the page and its form know only that half; poll() holds the other half
    // and searches by value.
    m_ticketByPci.insert(pci, pc);
    QJsonObject fields = requestFields(request);
    fields.insert(QStringLiteral("pci"), pci);
    m_log.write(QStringLiteral("account"), QStringLiteral("ticket"), fields);
    return json(QJsonDocument(QJsonObject{{QStringLiteral("pc"), pc}, {QStringLiteral("pci"), pci}})
                    .toJson(QJsonDocument::Compact));
}

FakeHttpResponse AccountService::loginPage(const FakeHttpRequest &request)
{
    const QString pci = queryValue(request, QStringLiteral("pci"));
    const bool known = m_ticketByPci.contains(pci);
    QJsonObject fields{{QStringLiteral("query"), queryObject(request)}};
    fields.insert(QStringLiteral("known_ticket"), known);
    m_log.write(QStringLiteral("account"), QStringLiteral("login_page"), fields);
    if (!known)
        return Html(QStringLiteral("<html><body><p>Unknown login ticket.</p></body></html>"));

    // Both values are escaped because they land in HTML. The two-argument arg() fills %1 and %2 in
    // one pass, so a percent sign in the user name is not taken for a marker.
    return Html(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Login</title></head>"
                               "<body style=\"font-family:sans-serif;text-align:center;padding-top:40px\">"
                               "<p>Parlane local fake account service</p>"
                               "<form action=\"/login/fake/confirm\" method=\"get\">"
                               "<input type=\"hidden\" name=\"pci\" value=\"%1\">"
                               "<button id=\"login\" type=\"submit\">Sign in as %2</button>"
                               "</form></body></html>")
                    .arg(pci.toHtmlEscaped(), m_config.userName.toHtmlEscaped()));
}

FakeHttpResponse AccountService::confirm(const FakeHttpRequest &request)
{
    const QString pci = queryValue(request, QStringLiteral("pci"));
    const bool known = m_ticketByPci.contains(pci);
    // Only a known pci leads to a pc to confirm. Confirming twice before the poll changes nothing,
    // as the set holds each pc once; after the successful poll the same pci counts as unknown.
    if (known)
        m_confirmedTickets.insert(m_ticketByPci.value(pci));
    m_log.write(QStringLiteral("account"), QStringLiteral("login_confirmed"),
                {{QStringLiteral("pci"), pci}, {QStringLiteral("known_ticket"), known}});
    return Html(known ? QStringLiteral("<html><body><p>Signed in. Parlane continues on its own.</p></body></html>")
                      : QStringLiteral("<html><body><p>Unknown login ticket.</p></body></html>"));
}

FakeHttpResponse AccountService::poll(const FakeHttpRequest &request)
{
    const QString pc = QString::fromUtf8(request.header("pc"));
    const bool confirmed = m_confirmedTickets.contains(pc);
    QJsonObject fields = requestFields(request);
    // key() looks the hash up backwards and gives an empty string when no ticket has this pc.
    // Stored pci values come from NewId() and are not empty, so a size above zero means the ticket
    // is known.
    fields.insert(QStringLiteral("known_ticket"), m_ticketByPci.key(pc).size() > 0);
    fields.insert(QStringLiteral("login"), confirmed);
    m_log.write(QStringLiteral("account"), QStringLiteral("poll"), fields);
    if (!confirmed)
        return json(R"({"login":false})");

    // A ticket logs in once: both entries go, so a second poll with the same pc is answered with
    // login false.
    m_confirmedTickets.remove(pc);
    m_ticketByPci.remove(m_ticketByPci.key(pc));
    const QJsonObject answer{
        {QStringLiteral("login"), true},
        {QStringLiteral("RAVO-PC"), m_config.loginToken},
        {QStringLiteral("userid"), m_config.userId},
        {QStringLiteral("username"), m_config.userName},
    };
    return signedIn(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// An empty configured token refuses every request; without that check an empty header would
// compare equal to it and log in.
FakeHttpResponse AccountService::autoLogin(const FakeHttpRequest &request)
{
    // The token itself is a credential and stays out of the log.
    const bool tokenOk = !m_config.loginToken.isEmpty()
        && QString::fromUtf8(request.header("RAVO-PC")) == m_config.loginToken;
    QJsonObject fields = requestFields(request);
    fields.insert(QStringLiteral("token_ok"), tokenOk);
    fields.insert(QStringLiteral("login"), tokenOk);
    m_log.write(QStringLiteral("account"), QStringLiteral("auto_login"), fields);
    if (!tokenOk)
        return json(R"({"login":false})");
    return signedIn(R"({"login":true})");
}

// Splits the Cookie header at semicolons and trims each part. For "a=1; PARLANE_FAKE_SESSION=abc"
// the second part has the prefix, and abc is removed from m_sessions. The answer reports success
// even when no session matched; only session_ok in the log tells the difference.
FakeHttpResponse AccountService::logout(const FakeHttpRequest &request)
{
    bool sessionOk = false;
    const QList<QByteArray> cookies = request.header("cookie").split(';');
    for (const QByteArray &cookie : cookies) {
        const QByteArray pair = cookie.trimmed();
        const QByteArray prefix = QByteArray(kSessionCookie) + '=';
        // remove() stands left of the || so that it runs for each matching cookie; the other way
        // round, the first hit would keep later sessions from being removed.
        if (pair.startsWith(prefix))
            sessionOk = m_sessions.remove(QString::fromLatin1(pair.mid(prefix.size()))) || sessionOk;
    }
    QJsonObject fields = requestFields(request);
    fields.insert(QStringLiteral("session_ok"), sessionOk);
    m_log.write(QStringLiteral("account"), QStringLiteral("logout"), fields);
    return json(R"({"success":true})");
}

// Both ways of logging in end here. Each login gets a session of its own, and earlier ones stay
// valid until their logout.
FakeHttpResponse AccountService::signedIn(const QByteArray &body)
{
    const QString session = NewId();
    m_sessions.insert(session);
    FakeHttpResponse response = json(body);
    // Path=/ makes the client send the cookie to the logout path too, and not only below the path
    // that set it.
    response.headers.append({"Set-Cookie", QByteArray(kSessionCookie) + '=' + session.toLatin1() + "; Path=/; HttpOnly"});
    return response;
}
