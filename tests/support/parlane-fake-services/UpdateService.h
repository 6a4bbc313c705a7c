#pragma once

#include "Ed25519Signer.h"
#include "HttpService.h"
#include "ServiceConfig.h"

class ServiceLog;

// The update server: both programs' manifests and, when a newer version is
// offered, its installer (a small shell script) with a detached Ed25519
// signature made with a key of this run.
class UpdateService : public HttpService
{
public:
    UpdateService(ServiceConfig &config, ServiceLog &log);

    bool isValid() const { return m_signer.isValid(); }
    bool handle(const FakeHttpRequest &request, FakeHttpResponse *response) override;

    QString installerPath() const;

private:
    // The manifest naming version.
    QByteArray manifest(const QString &version) const;
    QByteArray installer() const;

    ServiceConfig &m_config;
    ServiceLog &m_log;
    Ed25519Signer m_signer;
};
