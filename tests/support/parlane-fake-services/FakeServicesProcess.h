#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs parlane_fake_services for a test: starts it with a settings file, a
// log and a port file in a private folder, waits until it is ready, reads
// its log and stops it with SIGTERM. The program inherits the caller's
// environment (XDG folders for --seed-login).
class FakeServicesProcess
{
public:
    FakeServicesProcess();
    ~FakeServicesProcess();

    FakeServicesProcess(const FakeServicesProcess &) = delete;
    FakeServicesProcess &operator=(const FakeServicesProcess &) = delete;

    // The program built with the tests.
    static QString programPath();

    bool start(const QStringList &extraArguments = {}, int timeoutMs = 10000);
    // SIGTERM; true when the program ended on its own with exit code 0.
    bool stop(int timeoutMs = 10000);

    QString settingsPath() const { return m_folder.filePath(QStringLiteral("settings.ini")); }
    QString logPath() const { return m_folder.filePath(QStringLiteral("services.jsonl")); }
    QString folder() const { return m_folder.path(); }
    quint16 httpPort() const { return m_httpPort; }
    quint16 wsPort() const { return m_wsPort; }
    QString errorText() const { return m_errorText; }

    // Every line of the log so far, in order.
    QList<QJsonObject> events() const;
    // The lines of one service and event ("" matches any event).
    QList<QJsonObject> events(const QString &service, const QString &event = QString()) const;
    // The lines of one WebSocket connection, as numbered by the services.
    static QList<QJsonObject> ofConnection(const QList<QJsonObject> &events, int connection);

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_httpPort = 0;
    quint16 m_wsPort = 0;
    QString m_errorText;
};
