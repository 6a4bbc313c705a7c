/*
 * Checks the fake HTTP server, the fake WebSocket server and the settings override that other
 * tests build on. Each server test starts its own server, talks to it with Qt's real network
 * classes, and then compares what the client received with what the server recorded. Answers are
 * set up before the request goes out. Client and server share one thread and one event loop, so
 * each step has to wait on a signal or poll, or the other side would get no chance to run.
 */
#include "FakeHttpServer.h"
#include "FakeWebSocketServer.h"
#include "TestSettings.h"

#include "AppSettings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

class TestFakeServers : public QObject
{
    Q_OBJECT

private slots:
    void httpRecordsAndAnswers();
    void httpQueuesAndDefaultsTo404();
    void httpHangsWhenAsked();
    void webSocketRecordsAndSends();
    void webSocketRefuses();
    void settingsOverride();
};

// Runs the event loop until the reply finishes, or for 5 seconds at most, and hands the same reply
// back; the caller still owns it. A reply that is already finished is returned at once, as its
// signal would not come again.
static QNetworkReply *waitFor(QNetworkReply *reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(5000);
    return reply;
}

void TestFakeServers::httpRecordsAndAnswers()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    QCOMPARE(server.url().host(), QStringLiteral("127.0.0.1"));
    server.setJson(QStringLiteral("/api"), R"({"ok":true})");

    QNetworkAccessManager nam;
    // "%E4%B8%AD" is the UTF-8 percent encoding of the character expected back below, which shows
    // that the recorded query decodes correctly.
    QNetworkRequest request(server.url(QStringLiteral("/api?a=1&b=%E4%B8%AD")));
    request.setRawHeader("Cookie", "k=v");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    QScopedPointer<QNetworkReply> reply(waitFor(nam.post(request, "hello")));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray(R"({"ok":true})"));

    QCOMPARE(server.requests().size(), 1);
    const FakeHttpRequest seen = server.requests().first();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.path, QStringLiteral("/api"));
    QCOMPARE(seen.query.queryItemValue(QStringLiteral("a")), QStringLiteral("1"));
    QCOMPARE(seen.query.queryItemValue(QStringLiteral("b"), QUrl::FullyDecoded), QStringLiteral("中"));
    // Sent as "Cookie" and looked up as "cookie": header names are matched without regard to case.
    QCOMPARE(seen.header("cookie"), QByteArray("k=v"));
    QCOMPARE(seen.body, QByteArray("hello"));
}

void TestFakeServers::httpQueuesAndDefaultsTo404()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    FakeHttpResponse first;
    first.body = "one";
    // A queued response is used up by one request, and the fixed one answers after that. The first
    // request to /q therefore gets "one" and the second "fixed".
    server.enqueueResponse(QStringLiteral("/q"), first);
    server.setJson(QStringLiteral("/q"), "fixed");

    QNetworkAccessManager nam;
    QScopedPointer<QNetworkReply> a(waitFor(nam.get(QNetworkRequest(server.url(QStringLiteral("/q"))))));
    QScopedPointer<QNetworkReply> b(waitFor(nam.get(QNetworkRequest(server.url(QStringLiteral("/q"))))));
    QScopedPointer<QNetworkReply> c(waitFor(nam.get(QNetworkRequest(server.url(QStringLiteral("/none"))))));
    QCOMPARE(a->readAll(), QByteArray("one"));
    QCOMPARE(b->readAll(), QByteArray("fixed"));
    QCOMPARE(c->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    QCOMPARE(server.requestsTo(QStringLiteral("/q")).size(), 2);
}

void TestFakeServers::httpHangsWhenAsked()
{
    FakeHttpServer server;
    QVERIFY(server.listen());
    FakeHttpResponse hang;
    hang.hang = true;
    server.setResponse(QStringLiteral("/slow"), hang);

    QNetworkAccessManager nam;
    QNetworkRequest request(server.url(QStringLiteral("/slow")));
    // The server holds the answer back, so the client's own limit of 300 ms ends the request. Qt
    // reports that as a cancelled operation, well before waitFor() gives up.
    request.setTransferTimeout(300);
    QScopedPointer<QNetworkReply> reply(waitFor(nam.get(request)));
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
}

void TestFakeServers::webSocketRecordsAndSends()
{
    FakeWebSocketServer server;
    QVERIFY(server.listen());
    QSignalSpy connected(&server, &FakeWebSocketServer::clientConnected);

    QWebSocket client;
    QSignalSpy received(&client, &QWebSocket::textMessageReceived);
    QSignalSpy clientUp(&client, &QWebSocket::connected);
    client.open(server.url(QStringLiteral("/asr?x=1")));
    QVERIFY(clientUp.wait(5000));
    // The two ends learn of the connection separately, so the server's signal is polled for even
    // after the client reports being connected.
    QTRY_COMPARE(connected.size(), 1);
    QCOMPARE(server.connectionUrls().first().query(), QStringLiteral("x=1"));

    // The length is given explicitly, so the data is taken as raw bytes and not as a terminated
    // string.
    client.sendBinaryMessage(QByteArray("\x01\x02", 2));
    client.sendTextMessage(QStringLiteral("end"));
    // Binary and text messages go into one list in order of arrival, each with its binary flag.
    QTRY_COMPARE(server.messages().size(), 2);
    QVERIFY(server.messages().at(0).binary);
    QCOMPARE(server.messages().at(0).data, QByteArray("\x01\x02", 2));
    QCOMPARE(server.messages().at(1).text(), QStringLiteral("end"));

    server.sendText(QStringLiteral("result"));
    QVERIFY(received.wait(5000));
    QCOMPARE(received.first().first().toString(), QStringLiteral("result"));

    QSignalSpy closed(&client, &QWebSocket::disconnected);
    server.closeClients();
    QVERIFY(closed.wait(5000));
}

void TestFakeServers::webSocketRefuses()
{
    FakeWebSocketServer server;
    QVERIFY(server.listen());
    // Must be set before the client opens its connection, since it decides how the server treats a
    // new one.
    server.setRefuse(true);
    QWebSocket client;
    QSignalSpy closed(&client, &QWebSocket::disconnected);
    client.open(server.url());
    QVERIFY(closed.wait(5000));
    QCOMPARE(server.openClientCount(), 0);
}

void TestFakeServers::settingsOverride()
{
    TestSettings settings;
    // The comma is deliberate: an INI file read by QSettings turns an unquoted comma into a list,
    // so the value has to be stored in a way that brings it back whole.
    settings.set(QStringLiteral("test/name"), QStringLiteral("值, with comma"));
    settings.set(QStringLiteral("test/number"), 42);
    QCOMPARE(AppSettings::String(QStringLiteral("test/name")), QStringLiteral("值, with comma"));
    QCOMPARE(AppSettings::Int(QStringLiteral("test/number"), 0), 42);
    QCOMPARE(AppSettings::Int(QStringLiteral("test/missing"), 7), 7);
    // This key isn't set by the test, so the override must leave the application's other settings
    // readable.
    QCOMPARE(AppSettings::String(QStringLiteral("app/product")), QStringLiteral("Vosker同传"));
}

// A core application without a GUI is enough for sockets and settings, so the test needs no
// display.
QTEST_GUILESS_MAIN(TestFakeServers)
#include "tst_fakeservers.moc"
