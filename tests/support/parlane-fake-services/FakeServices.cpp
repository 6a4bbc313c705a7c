/*
 * Brings up the fake services in one process and routes HTTP requests to them. start() works in a
 * fixed order: the log, the services, the two listeners, and then the files that depend on the
 * ports. It stops at the first failure with a message in error. Later, answer() offers each
 * request to the services in turn. AccountService keeps references to m_config and m_log, so these
 * members must outlive m_services, which the order of declaration ensures.
 */
#include "FakeServices.h"

#include "AccountService.h"
#include "LiveService.h"
#include "LoginSeeder.h"
#include "RecognizerServer.h"
#include "SettingsFile.h"
#include "TranslateService.h"
#include "UpdateService.h"
#include "UsageLogService.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

// m_config is a copy, so the ports that start() fills in do not reach the caller's object;
// config() returns the completed one.
FakeServices::FakeServices(const ServiceConfig &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_recognizers(new RecognizerServer(m_config, m_log, this))
{
    m_http.setHandler([this](const FakeHttpRequest &request) { return answer(request); });
}

FakeServices::~FakeServices() = default;

bool FakeServices::start(const FakeServicesOptions &options, QString *error)
{
    // A port file left from an earlier run must not announce this one early.
    if (!options.portFile.isEmpty() && QFile::exists(options.portFile) && !QFile::remove(options.portFile)) {
        *error = QStringLiteral("cannot remove the old port file %1").arg(options.portFile);
        return false;
    }
    if (!m_log.open(options.logPath)) {
        *error = QStringLiteral("cannot open the log %1: %2").arg(options.logPath, m_log.errorString());
        return false;
    }

    // Held in a local of its own type first, because isValid() is asked here before the pointer
    // moves into the list of plain HttpService objects.
    auto update = std::make_unique<UpdateService>(m_config, m_log);
    if (!update->isValid()) {
        *error = QStringLiteral("cannot make an Ed25519 key");
        return false;
    }
    m_services.push_back(std::move(update));
    m_services.push_back(std::make_unique<AccountService>(m_config, m_log));
    m_services.push_back(std::make_unique<TranslateService>(m_config, m_log));
    m_services.push_back(std::make_unique<UsageLogService>(m_log));
    m_services.push_back(std::make_unique<LiveService>(m_config, m_log));

    if (!m_http.listen(options.httpPort)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(options.httpPort);
        return false;
    }
    m_recognizers->setAudioFolder(options.audioFolder);
    if (!m_recognizers->listen(options.wsPort)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(options.wsPort).arg(m_recognizers->errorString());
        return false;
    }
    // The options hold 0 by default, which is no port a client could connect to, so the real
    // numbers are read back from the listeners. This has to come before the steps below that take
    // m_config or write the ports out.
    m_config.httpPort = m_http.port();
    m_config.wsPort = m_recognizers->port();

    if (options.seedLogin) {
        // An empty result is the sign of failure; otherwise it is kept for seededHistory() and the
        // started event.
        m_seededHistory = SeedLoginHistory(m_config);
        if (m_seededHistory.isEmpty()) {
            *error = QStringLiteral("cannot write the login history");
            return false;
        }
    }
    if (!WriteSettingsFile(m_config, options.settingsPath)) {
        *error = QStringLiteral("cannot write the settings file %1").arg(options.settingsPath);
        return false;
    }

    m_log.write(QStringLiteral("fake"), QStringLiteral("started"),
                {{QStringLiteral("http_port"), m_config.httpPort},
                 {QStringLiteral("ws_port"), m_config.wsPort},
                 {QStringLiteral("settings"), options.settingsPath},
                 {QStringLiteral("pid"), QCoreApplication::applicationPid()},
                 {QStringLiteral("offered_version"), m_config.offeredVersion},
                 {QStringLiteral("current_version"), m_config.currentVersion},
                 {QStringLiteral("seeded_history"), m_seededHistory}});

    // Comes last because the file is the signal that all is ready: FakeServicesProcess::start()
    // waits for it, and whoever sees it can count on the settings file being there.
    if (!options.portFile.isEmpty() && !writePortFile(options.portFile)) {
        *error = QStringLiteral("cannot write the port file %1").arg(options.portFile);
        return false;
    }
    return true;
}

// Only records the end in the log; the listeners are not closed here.
void FakeServices::stop()
{
    m_log.write(QStringLiteral("fake"), QStringLiteral("stopped"));
}

// The first service whose handle() returns true gives the answer, so the order in m_services
// decides if two accept the same path. A request that none accepts is logged with its raw target
// and gets a 404.
FakeHttpResponse FakeServices::answer(const FakeHttpRequest &request)
{
    // The server keeps no history here: the log is the record.
    m_http.clearRequests();

    // One response object is passed along the whole list, so a service that declines must not have
    // changed it.
    FakeHttpResponse response;
    for (const auto &service : m_services) {
        if (service->handle(request, &response))
            return response;
    }
    m_log.write(QStringLiteral("http"), QStringLiteral("not_found"),
                {{QStringLiteral("method"), QString::fromLatin1(request.method)},
                 {QStringLiteral("target"), QString::fromLatin1(request.rawTarget)}});
    response.status = 404;
    response.contentType = "text/plain";
    response.body = "not found";
    return response;
}

// Shell assignments, written whole at once: its appearance says the
// services are ready.
bool FakeServices::writePortFile(const QString &path) const
{
    // QSaveFile writes to a temporary file and renames it on commit(), so a waiting reader never
    // finds a half-written one. With ports 40001 and 40002 the first two lines are
    // PARLANE_FAKE_HTTP_PORT=40001 and PARLANE_FAKE_WS_PORT=40002.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QStringLiteral("PARLANE_FAKE_HTTP_PORT=%1\nPARLANE_FAKE_WS_PORT=%2\nPARLANE_FAKE_PID=%3\n")
                                .arg(m_config.httpPort)
                                .arg(m_config.wsPort)
                                .arg(QCoreApplication::applicationPid())
                                .toLatin1();
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
