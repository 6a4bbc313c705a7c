/*
 * Accepts WebSocket connections on the loopback address and hands each one to a session chosen by
 * its path. Sessions are children of the server and share its configuration, log and counters. A
 * path that matches no service is logged and closed.
 */
#include "RecognizerServer.h"

#include "LiveSession.h"
#include "PqRecognizerSession.h"
#include "ServiceLog.h"
#include "ZrRecognizerSession.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

RecognizerServer::RecognizerServer(const ServiceConfig &config, ServiceLog &log, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_log(log)
    , m_server(new QWebSocketServer(QStringLiteral("parlane-fake-services"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &RecognizerServer::onNewConnection);
}

bool RecognizerServer::listen(quint16 port)
{
    // Port 0 lets the system pick a free port, which port() then reports.
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 RecognizerServer::port() const
{
    return m_server->serverPort();
}

QString RecognizerServer::errorString() const
{
    return m_server->errorString();
}

void RecognizerServer::onNewConnection()
{
    // Takes connections until none is pending, since several may be waiting when the signal is
    // handled.
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // One count runs over all services and includes unknown paths, so a number identifies a
        // connection in the whole log.
        const int connection = ++m_connections;
        const QString path = socket->requestUrl().path();
        RecognizerSession *session = nullptr;
        if (path == QLatin1String(LiveSession::TextPath) || path == QLatin1String(LiveSession::BinaryPath)) {
            (new LiveSession(socket, connection, m_config, m_log, this))->start();
            continue;
        }
        if (path == QLatin1String(ZrPath)) {
            // The counter lives in the server, so segment ids keep rising across connections
            // instead of starting again with each session.
            session = new ZrRecognizerSession(socket, connection, m_config, m_log,
                                              [this] { return ++m_lastSegmentId; }, this);
        } else if (path == QLatin1String(PqPath)) {
            session = new PqRecognizerSession(socket, connection, m_config, m_log, this);
        } else {
            m_log.write(QStringLiteral("recognizer"), QStringLiteral("unknown_path"),
                        {{QStringLiteral("conn"), connection},
                         {QStringLiteral("url"), socket->requestUrl().toString(QUrl::FullyEncoded)}});
            // No session owns this socket, so the server becomes its parent and it deletes itself
            // once the close is done.
            socket->setParent(this);
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown service"));
            continue;
        }
        // A separate step after construction, because start() calls virtual methods that the base
        // constructor could not dispatch to the derived class.
        session->start(m_audioFolder);
    }
}
