#pragma once

#include "HttpService.h"
#include "ServiceConfig.h"

#include <QHash>
#include <QSet>

class ServiceLog;

// The account service: login tickets, the service's own login page (a
// button that confirms the ticket), polling, automatic login with the
// configured token, and logout. A successful login sets a session cookie.
class AccountService : public HttpService
{
public:
    AccountService(const ServiceConfig &config, ServiceLog &log);

    bool handle(const FakeHttpRequest &request, FakeHttpResponse *response) override;

private:
    FakeHttpResponse ticket(const FakeHttpRequest &request);
    FakeHttpResponse loginPage(const FakeHttpRequest &request);
    FakeHttpResponse confirm(const FakeHttpRequest &request);
    FakeHttpResponse poll(const FakeHttpRequest &request);
    FakeHttpResponse autoLogin(const FakeHttpRequest &request);
    FakeHttpResponse logout(const FakeHttpRequest &request);

    // The fields every account request carries, for the log.
    QJsonObject requestFields(const FakeHttpRequest &request) const;
    FakeHttpResponse signedIn(const QByteArray &body);

    const ServiceConfig &m_config;
    ServiceLog &m_log;
    QHash<QString, QString> m_ticketByPci; // pci -> pc
    QSet<QString> m_confirmedTickets;      // pc values whose page login is done
    QSet<QString> m_sessions;              // session cookie values handed out
};
