#pragma once

#include <QObject>
#include <QString>

class QWebSocket;
class ServiceLog;
struct ServiceConfig;

// One connection to the live service's WebSocket end points. The text
// socket speaks STOMP: every frame is logged whole, CONNECT is answered
// with CONNECTED, and an "isLogin" sent to the conference is answered with
// the configured translator's "LoginFinish" MESSAGE. The binary socket
// carries the venue's audio (each stream begins with a 44-byte WAV header)
// and the text keep-alive; every message is logged with its PCM.
class LiveSession : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *TextPath = "/hts-lumet-api";
    static constexpr const char *BinaryPath = "/hts-lumet-binaryapi";

    LiveSession(QWebSocket *socket, int connection, const ServiceConfig &config, ServiceLog &log,
                QObject *parent = nullptr);
    ~LiveSession() override;

    // Checks the URL, logs the connection and starts listening.
    void start();

private:
    void onText(const QString &text);
    void onBinary(const QByteArray &data);
    void onFrame(const QByteArray &frame);
    void onDisconnected();
    void sendFrame(const QByteArray &frame);
    void log(const QString &event, QJsonObject fields);
    QString cid() const;

    QWebSocket *m_socket;
    int m_connection;
    const ServiceConfig &m_config;
    ServiceLog &m_log;
    bool m_binary = false;
    qint64 m_pcmTotal = 0;
    int m_packets = 0;
};
