#pragma once

#include "HttpService.h"

class ServiceLog;
struct ServiceConfig;

// The live service's code check: a POST of "userConferenceLiveCode=DDDDDD"
// answers the conference id and connect token for the accepted code, 206
// for the code of an ended live and 400 for any other.
class LiveService : public HttpService
{
public:
    static constexpr const char *VerifyPath = "/openapi/verifyUserLiveCode";

    LiveService(const ServiceConfig &config, ServiceLog &log);

    bool handle(const FakeHttpRequest &request, FakeHttpResponse *response) override;

private:
    const ServiceConfig &m_config;
    ServiceLog &m_log;
};
