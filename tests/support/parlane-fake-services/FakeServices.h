#pragma once

#include "FakeHttpServer.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class HttpService;
class RecognizerServer;

struct FakeServicesOptions
{
    QString logPath;       // empty: standard error
    QString settingsPath;  // required
    QString portFile;      // empty: none
    QString audioFolder;   // empty: streams are not saved
    quint16 httpPort = 0;
    quint16 wsPort = 0;
    bool seedLogin = false;
};

// Every cloud service Parlane and ParlaneLive talk to, on 127.0.0.1: the
// update server, the account service, the usage log, the translation service
// and the live-code check on one HTTP port, both recognizers and the live
// service's two sockets on one WebSocket port.
class FakeServices : public QObject
{
    Q_OBJECT

public:
    explicit FakeServices(const ServiceConfig &config, QObject *parent = nullptr);
    ~FakeServices() override;

    // Opens the log, listens, seeds the login history when asked, writes the
    // settings file and last the port file. False with a message on failure.
    bool start(const FakeServicesOptions &options, QString *error);
    void stop();

    const ServiceConfig &config() const { return m_config; }
    QString seededHistory() const { return m_seededHistory; }

private:
    FakeHttpResponse answer(const FakeHttpRequest &request);
    bool writePortFile(const QString &path) const;

    ServiceConfig m_config;
    ServiceLog m_log;
    FakeHttpServer m_http;
    std::vector<std::unique_ptr<HttpService>> m_services;
    RecognizerServer *m_recognizers;
    QString m_seededHistory;
};
