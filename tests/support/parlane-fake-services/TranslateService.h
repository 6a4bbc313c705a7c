#pragma once

#include "HttpService.h"
#include "ServiceConfig.h"

class ServiceLog;

// The translation service: checks the request's signature and answers
// "译:" followed by the source text, in the service's JSON.
class TranslateService : public HttpService
{
public:
    TranslateService(const ServiceConfig &config, ServiceLog &log);

    bool handle(const FakeHttpRequest &request, FakeHttpResponse *response) override;

    static QString translate(const QString &text);

private:
    const ServiceConfig &m_config;
    ServiceLog &m_log;
    int m_count = 0;
};
