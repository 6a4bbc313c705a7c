#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

class QTcpSocket;

// One request as the fake server saw it. Header names are lowercase.
struct FakeHttpRequest
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    QByteArray rawTarget;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

struct FakeHttpResponse
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;     // answer after this many milliseconds
    bool hang = false;   // never answer (the client must time out)
    int dripMs = 0;      // after the head, one byte of the body every dripMs
    bool noLength = false; // no Content-Length: the body ends with the connection
};

// A small HTTP/1.1 responder on 127.0.0.1 for tests. It records every
// request and answers what the test scripted: a handler, a queue of answers
// per path, a fixed answer per path, or 404.
class FakeHttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<FakeHttpResponse(const FakeHttpRequest &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    QUrl url(const QString &path = QStringLiteral("/")) const;

    void setHandler(Handler handler);
    void setResponse(const QString &path, const FakeHttpResponse &response);
    void setJson(const QString &path, const QByteArray &json, int status = 200);
    void enqueueResponse(const QString &path, const FakeHttpResponse &response);

    QList<FakeHttpRequest> requests() const { return m_requests; }
    QList<FakeHttpRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const FakeHttpRequest &request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    FakeHttpResponse responseFor(const FakeHttpRequest &request);
    static void writeResponse(QTcpSocket *socket, const FakeHttpResponse &response);

    QTcpServer m_server;
    Handler m_handler;
    QHash<QString, FakeHttpResponse> m_fixed;
    QHash<QString, QList<FakeHttpResponse>> m_queued;
    QList<FakeHttpRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

Q_DECLARE_METATYPE(FakeHttpRequest)
