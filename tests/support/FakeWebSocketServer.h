#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebSocketProtocol>

#include <functional>

class QWebSocket;
class QWebSocketServer;

// One message received by the fake server, in arrival order.
struct FakeWsMessage
{
    int client = 0;     // index of the connection, in connection order
    bool binary = false;
    QByteArray data;    // text messages as UTF-8

    QString text() const { return QString::fromUtf8(data); }
};

// A WebSocket server on 127.0.0.1 for tests: records the URL of every
// connection and every message, sends text or binary to the clients, closes
// them, or refuses new connections.
class FakeWebSocketServer : public QObject
{
    Q_OBJECT

public:
    using TextHandler = std::function<void(QWebSocket *client, const QString &text)>;
    using BinaryHandler = std::function<void(QWebSocket *client, const QByteArray &data)>;

    explicit FakeWebSocketServer(QObject *parent = nullptr);
    ~FakeWebSocketServer() override;

    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Accepted connections are closed at once while refusing.
    void setRefuse(bool refuse) { m_refuse = refuse; }
    void setTextHandler(TextHandler handler) { m_onText = std::move(handler); }
    void setBinaryHandler(BinaryHandler handler) { m_onBinary = std::move(handler); }

    QList<QUrl> connectionUrls() const { return m_urls; }
    QList<FakeWsMessage> messages() const { return m_messages; }
    QList<FakeWsMessage> textMessages() const;
    QList<FakeWsMessage> binaryMessages() const;
    void clearMessages() { m_messages.clear(); }
    int openClientCount() const;
    QWebSocket *lastClient() const;
    // The connection of that index (connection order), or null.
    QWebSocket *client(int index) const { return m_clients.value(index); }

    void sendText(const QString &text);
    void sendBinary(const QByteArray &data);
    void closeClients(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
                      const QString &reason = QString());
    void abortClients();

signals:
    void clientConnected();
    void clientDisconnected();
    void textReceived(const QString &text);
    void binaryReceived(const QByteArray &data);

private:
    void onNewConnection();

    QWebSocketServer *m_server;
    QList<QWebSocket *> m_clients;
    QList<QUrl> m_urls;
    QList<FakeWsMessage> m_messages;
    bool m_refuse = false;
    TextHandler m_onText;
    BinaryHandler m_onBinary;
};
