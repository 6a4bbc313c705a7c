/*
 * Serves scripted HTTP answers on the loopback address and records what was asked. Bytes from each
 * accepted socket gather in a buffer of its own until onReadyRead can cut a whole request from it.
 * That request is stored and signalled first, then responseFor picks the answer and writeResponse
 * sends it at once, after a delay or byte by byte. An answer ends its connection once it is sent.
 */
#include "FakeHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<FakeHttpRequest>();
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listen(quint16 port)
{
    // With port 0 the system picks a free port, which port() then reports and url() builds in.
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 FakeHttpServer::port() const
{
    return m_server.serverPort();
}

QUrl FakeHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void FakeHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

// The key is compared with the path of the request target alone, so it must hold no query: "/a"
// answers both "/a" and "/a?x=1".
void FakeHttpServer::setResponse(const QString &path, const FakeHttpResponse &response)
{
    m_fixed.insert(path, response);
}

void FakeHttpServer::setJson(const QString &path, const QByteArray &json, int status)
{
    FakeHttpResponse response;
    response.status = status;
    response.body = json;
    setResponse(path, response);
}

void FakeHttpServer::enqueueResponse(const QString &path, const FakeHttpResponse &response)
{
    m_queued[path].append(response);
}

QList<FakeHttpRequest> FakeHttpServer::requestsTo(const QString &path) const
{
    QList<FakeHttpRequest> out;
    for (const FakeHttpRequest &request : m_requests) {
        if (request.path == path)
            out.append(request);
    }
    return out;
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());

    // One read may bring part of a request or several, so the loop runs until the buffer holds no
    // complete one.
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        FakeHttpRequest request;
        const QList<QByteArray> startLine = lines.value(0).trimmed().split(' ');
        request.method = startLine.value(0);
        request.rawTarget = startLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A missing or non-numeric length reads as 0 and leaves the body empty. With the blank
        // line at offset 40 and a length of 10, 54 bytes must be there; until then nothing is
        // removed and the next read parses the head again.
        const int length = request.headers.value("content-length").toInt();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        const QUrl target(QString::fromLatin1(request.rawTarget));
        request.path = target.path();
        request.query = QUrlQuery(target.query(QUrl::FullyEncoded));

        m_requests.append(request);
        emit requestReceived(request);

        const FakeHttpResponse response = responseFor(request);
        if (response.hang)
            continue;
        if (response.delayMs > 0) {
            // The client may leave during the delay and its socket be deleted, so the timer checks
            // a guarded pointer before writing.
            QPointer<QTcpSocket> guard(socket);
            QTimer::singleShot(response.delayMs, this, [guard, response] {
                if (guard)
                    writeResponse(guard, response);
            });
        } else {
            writeResponse(socket, response);
        }
    }
}

FakeHttpResponse FakeHttpServer::responseFor(const FakeHttpRequest &request)
{
    // A handler overrules the scripted answers and leaves the queues untouched. Otherwise each
    // request takes the oldest queued answer, and an empty queue gives way to the fixed one.
    if (m_handler)
        return m_handler(request);
    auto queued = m_queued.find(request.path);
    if (queued != m_queued.end() && !queued->isEmpty())
        return queued->takeFirst();
    if (m_fixed.contains(request.path))
        return m_fixed.value(request.path);
    FakeHttpResponse notFound;
    notFound.status = 404;
    notFound.contentType = "text/plain";
    notFound.body = "not found";
    return notFound;
}

void FakeHttpServer::writeResponse(QTcpSocket *socket, const FakeHttpResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    if (!response.noLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &header : response.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "Connection: close\r\n\r\n";
    // The timer belongs to the socket and ends with it. A body of 3 bytes with dripMs 50 goes out
    // at about 50, 100 and 150 ms, and the tick at 200 ms closes the connection; an empty body
    // closes on the first tick.
    if (response.dripMs > 0) {
        socket->write(out);
        auto *drip = new QTimer(socket);
        int next = 0;
        const QByteArray body = response.body;
        connect(drip, &QTimer::timeout, socket, [socket, drip, body, next]() mutable {
            if (next < body.size()) {
                socket->write(body.mid(next++, 1));
                return;
            }
            drip->stop();
            socket->disconnectFromHost();
        });
        drip->start(response.dripMs);
        return;
    }
    out += response.body;
    socket->write(out);
    socket->disconnectFromHost();
}
