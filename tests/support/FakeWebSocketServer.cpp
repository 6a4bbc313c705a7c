/*
 * Plays a WebSocket peer on the loopback address, with a plain TCP server in front so that a
 * handshake can be refused by path. With no refusal set, onTcpConnection passes a socket straight
 * to m_server; otherwise inspectHandshake reads the path first and either hands the socket on or
 * refuses it with an HTTP status. Completed handshakes come out in onNewConnection, which keeps
 * the client and records its messages. The send and close methods work on that client list.
 */
#include "FakeWebSocketServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Longest request head looked at before a connection is handed on as it is.
constexpr int kMaxHead = 65536;

} // namespace

FakeWebSocketServer::FakeWebSocketServer(QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("fake"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeWebSocketServer::onNewConnection);
    connect(&m_tcp, &QTcpServer::newConnection, this, &FakeWebSocketServer::onTcpConnection);
}

FakeWebSocketServer::~FakeWebSocketServer()
{
    // Cuts the clients' signals to this object before its members are destroyed, so that none of
    // the message lambdas runs during teardown.
    for (QWebSocket *client : qAsConst(m_clients))
        client->disconnect(this);
}

bool FakeWebSocketServer::listen(quint16 port)
{
    return m_tcp.listen(QHostAddress::LocalHost, port);
}

void FakeWebSocketServer::close()
{
    m_tcp.close();
}

quint16 FakeWebSocketServer::port() const
{
    return m_tcp.serverPort();
}

void FakeWebSocketServer::refuseHandshake(const QString &path, int status, bool hold)
{
    m_refusals.insert(path, Refusal{status, hold});
}

void FakeWebSocketServer::answerHeldHandshakes()
{
    // The list is emptied before any answer goes out, so each held socket is answered once.
    // Entries whose socket has been deleted meanwhile are null and are passed over.
    const QList<QPointer<QTcpSocket>> held = m_held;
    m_held.clear();
    for (const QPointer<QTcpSocket> &socket : held) {
        if (socket)
            answerRefused(socket);
    }
}

void FakeWebSocketServer::onTcpConnection()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        if (m_refusals.isEmpty()) {
            m_server->handleConnection(socket);
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspectHandshake(socket); });
        // The head may have arrived before the signal was connected, and readyRead would not be
        // repeated for it.
        if (socket->bytesAvailable() > 0)
            inspectHandshake(socket);
    }
}

// Looks at the request head without taking it, so that a connection that
// is not refused reaches the WebSocket server untouched.
void FakeWebSocketServer::inspectHandshake(QTcpSocket *socket)
{
    const QByteArray head = socket->peek(kMaxHead);
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0 && head.size() < kMaxHead)
        return;
    // Ends the inspection of this socket, since another readyRead would hand it on or count it a
    // second time. It must stay above the connect below, which it would otherwise undo.
    socket->disconnect(this);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // A request line of "GET /live?x=1 HTTP/1.1" gives "/live", so a refusal applies whatever the
    // query.
    const QString path = QUrl(QString::fromLatin1(requestLine.value(1))).path();
    const auto refusal = m_refusals.constFind(path);
    // A head that fills kMaxHead without a blank line is handed on too, even if its path is
    // refused.
    if (end < 0 || refusal == m_refusals.constEnd()) {
        m_server->handleConnection(socket);
        return;
    }
    socket->readAll();
    // The status travels with the socket, because a held handshake may be answered after the
    // refusal for its path has changed.
    socket->setProperty("refusalStatus", refusal->status);
    ++m_refused;
    connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_refusedClosed; });
    if (refusal->hold)
        m_held.append(socket);
    else
        answerRefused(socket);
}

// The answer says nothing of closing, and the connection stays open.
void FakeWebSocketServer::answerRefused(QTcpSocket *socket)
{
    const int status = socket->property("refusalStatus").toInt();
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " Refused\r\nContent-Type: text/plain\r\n"
                  "Content-Length: 7\r\n\r\nrefused");
}

QUrl FakeWebSocketServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(path));
}

QList<FakeWsMessage> FakeWebSocketServer::textMessages() const
{
    QList<FakeWsMessage> out;
    for (const FakeWsMessage &message : m_messages) {
        if (!message.binary)
            out.append(message);
    }
    return out;
}

QList<FakeWsMessage> FakeWebSocketServer::binaryMessages() const
{
    QList<FakeWsMessage> out;
    for (const FakeWsMessage &message : m_messages) {
        if (message.binary)
            out.append(message);
    }
    return out;
}

int FakeWebSocketServer::openClientCount() const
{
    int count = 0;
    for (QWebSocket *client : m_clients) {
        if (client->state() == QAbstractSocket::ConnectedState)
            ++count;
    }
    return count;
}

QWebSocket *FakeWebSocketServer::lastClient() const
{
    return m_clients.isEmpty() ? nullptr : m_clients.last();
}

void FakeWebSocketServer::sendText(const QString &text)
{
    for (QWebSocket *client : qAsConst(m_clients)) {
        if (client->state() == QAbstractSocket::ConnectedState)
            client->sendTextMessage(text);
    }
}

void FakeWebSocketServer::sendBinary(const QByteArray &data)
{
    for (QWebSocket *client : qAsConst(m_clients)) {
        if (client->state() == QAbstractSocket::ConnectedState)
            client->sendBinaryMessage(data);
    }
}

void FakeWebSocketServer::closeClients(QWebSocketProtocol::CloseCode code, const QString &reason)
{
    for (QWebSocket *client : qAsConst(m_clients))
        client->close(code, reason);
}

void FakeWebSocketServer::abortClients()
{
    for (QWebSocket *client : qAsConst(m_clients))
        client->abort();
}

void FakeWebSocketServer::onNewConnection()
{
    while (QWebSocket *client = m_server->nextPendingConnection()) {
        client->setParent(this);
        // The handshake is already complete here, so the client sees a connection that opens and
        // then drops. It gets no index and no entry in m_clients or m_urls.
        if (m_refuse) {
            client->abort();
            client->deleteLater();
            continue;
        }
        // The position in m_clients, taken before the append, tags each message with its sender:
        // the second client kept gets 1, and its URL is appended in the same step.
        const int index = m_clients.size();
        m_clients.append(client);
        m_urls.append(client->requestUrl());
        connect(client, &QWebSocket::textMessageReceived, this, [this, client, index](const QString &text) {
            // Recorded before the signal and the callback, so that either can already find the
            // message in textMessages().
            m_messages.append({index, false, text.toUtf8()});
            emit textReceived(text);
            if (m_onText)
                m_onText(client, text);
        });
        connect(client, &QWebSocket::binaryMessageReceived, this, [this, client, index](const QByteArray &data) {
            m_messages.append({index, true, data});
            emit binaryReceived(data);
            if (m_onBinary)
                m_onBinary(client, data);
        });
        connect(client, &QWebSocket::disconnected, this, &FakeWebSocketServer::clientDisconnected);
        emit clientConnected();
    }
}
