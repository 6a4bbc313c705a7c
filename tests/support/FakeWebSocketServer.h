#pragma once

#include <QByteArray>
#include <QList>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketProtocol>

#include <functional>

class QTcpSocket;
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
// them, refuses new connections, or answers the handshake for a path with
// an HTTP error.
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
    // Every handshake asking for path is answered with this HTTP status in
    // place of the upgrade, and the connection is then left open until the
    // client closes it, as a refusing service may do. With hold, the answers
    // wait for answerHeldHandshakes(). Such connections are no clients: they
    // are counted only by refusedCount() and refusedClosedCount() (those
    // the client has closed since).
    void refuseHandshake(const QString &path, int status, bool hold = false);
    void answerHeldHandshakes();
    int refusedCount() const { return m_refused; }
    int refusedClosedCount() const { return m_refusedClosed; }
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
    void onTcpConnection();
    void inspectHandshake(QTcpSocket *socket);
    void answerRefused(QTcpSocket *socket);

    // Takes the connections and hands those it does not refuse to m_server.
    QTcpServer m_tcp;
    QWebSocketServer *m_server;
    struct Refusal
    {
        int status = 0;
        bool hold = false;
    };
    QHash<QString, Refusal> m_refusals;
    int m_refused = 0;
    int m_refusedClosed = 0;
    QList<QPointer<QTcpSocket>> m_held;
    QList<QWebSocket *> m_clients;
    QList<QUrl> m_urls;
    QList<FakeWsMessage> m_messages;
    bool m_refuse = false;
    TextHandler m_onText;
    BinaryHandler m_onBinary;
};
