#pragma once

#include <QObject>
#include <QString>

class QWebSocketServer;
class ServiceLog;
struct ServiceConfig;

// The WebSocket server of both cloud recognizers and of the live service's
// two sockets on 127.0.0.1: the path of a connection picks the service.
class RecognizerServer : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *ZrPath = "/stream_asropenapi";
    static constexpr const char *PqPath = "/v1/ws_standard";

    RecognizerServer(const ServiceConfig &config, ServiceLog &log, QObject *parent = nullptr);

    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;
    // Each connection's stream is saved there as a WAV file when set.
    void setAudioFolder(const QString &folder) { m_audioFolder = folder; }

private:
    void onNewConnection();

    const ServiceConfig &m_config;
    ServiceLog &m_log;
    QWebSocketServer *m_server;
    QString m_audioFolder;
    int m_connections = 0;
    int m_lastSegmentId = 0;
};
