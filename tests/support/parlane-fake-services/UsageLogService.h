#pragma once

#include "HttpService.h"

class ServiceLog;

// The usage-log service: records every report with its parameters.
class UsageLogService : public HttpService
{
public:
    explicit UsageLogService(ServiceLog &log);

    bool handle(const FakeHttpRequest &request, FakeHttpResponse *response) override;

private:
    ServiceLog &m_log;
};
