#include "FakeWebSocketServer.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

FakeWebSocketServer::FakeWebSocketServer(QObject *parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("fake"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &FakeWebSocketServer::onNewConnection);
}

FakeWebSocketServer::~FakeWebSocketServer()
{
    for (QWebSocket *client : qAsConst(m_clients))
        client->disconnect(this);
}

bool FakeWebSocketServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

void FakeWebSocketServer::close()
{
    m_server->close();
}

quint16 FakeWebSocketServer::port() const
{
    return m_server->serverPort();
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
        if (m_refuse) {
            client->abort();
            client->deleteLater();
            continue;
        }
        const int index = m_clients.size();
        m_clients.append(client);
        m_urls.append(client->requestUrl());
        connect(client, &QWebSocket::textMessageReceived, this, [this, client, index](const QString &text) {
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
