#include "TestSettings.h"

#include "QZrWebStompClient.h"
#include "StompFrame.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

// The client against a real STOMP 1.2 broker: the private RabbitMQ with its
// web-STOMP plugin that the test command starts on 127.0.0.1 (see
// scripts/test-services.sh). Its address comes in PARLANE_TEST_STOMP_URL;
// without it the test fails, it is not skipped. The broker has no audio
// socket and does not know the live service's destinations: the test picks
// destinations in the broker's own syntax and checks the framing only.

namespace {

constexpr int kWait = 30000;

QString Utf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

} // namespace

// Sits between the client's text socket and the broker on 127.0.0.1 and
// records every message each way, in order. The client's audio socket is
// accepted and left idle.
class StompRelay : public QObject
{
    Q_OBJECT

public:
    explicit StompRelay(const QUrl &broker)
        : m_broker(broker)
        , m_server(QStringLiteral("relay"), QWebSocketServer::NonSecureMode)
    {
        connect(&m_server, &QWebSocketServer::newConnection, this, &StompRelay::onNewConnection);
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl base() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_server.serverPort())); }

    QList<QByteArray> toBroker;
    QList<QByteArray> fromBroker;

private:
    void onNewConnection()
    {
        while (QWebSocket *client = m_server.nextPendingConnection()) {
            client->setParent(this);
            if (client->requestUrl().path() != QLatin1String("/hts-lumet-api"))
                continue;
            auto *upstream = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
            auto pending = std::make_shared<QStringList>();
            connect(client, &QWebSocket::textMessageReceived, this, [this, upstream, pending](const QString &text) {
                toBroker.append(text.toUtf8());
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->sendTextMessage(text);
                else
                    pending->append(text);
            });
            connect(upstream, &QWebSocket::connected, this, [upstream, pending] {
                for (const QString &text : qAsConst(*pending))
                    upstream->sendTextMessage(text);
                pending->clear();
            });
            connect(upstream, &QWebSocket::textMessageReceived, this, [this, client](const QString &text) {
                fromBroker.append(text.toUtf8());
                client->sendTextMessage(text);
            });
            connect(upstream, &QWebSocket::disconnected, client, [client] { client->close(); });
            upstream->open(m_broker);
        }
    }

    QUrl m_broker;
    QWebSocketServer m_server;
};

class TestStompBroker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clientTalksToBroker();

private:
    QUrl m_broker;
};

void TestStompBroker::initTestCase()
{
    m_broker = QUrl(qEnvironmentVariable("PARLANE_TEST_STOMP_URL"));
    QVERIFY2(m_broker.isValid() && !m_broker.isEmpty(),
             "PARLANE_TEST_STOMP_URL is not set: run the tests through scripts/test.sh, or "
             "`source scripts/test-services.sh && start_test_services` first");
    QCOMPARE(m_broker.host(), QStringLiteral("127.0.0.1"));
}

void TestStompBroker::clientTalksToBroker()
{
    StompRelay relay(m_broker);
    QVERIFY(relay.listen());
    TestSettings settings;
    settings.set(QStringLiteral("live/ws_base"), relay.base().toString());
    settings.set(QStringLiteral("live/source_destination"), QStringLiteral("/topic/conference.source.%1"));
    settings.set(QStringLiteral("live/translator_destination"), QStringLiteral("/topic/%1"));
    // The heartbeat goes to the same routing key through the exchange syntax.
    settings.set(QStringLiteral("live/heartbeat_destination"), QStringLiteral("/exchange/amq.topic"));

    QZrWebStompClient client(1234567.0, QStringLiteral("tok"));
    QSignalSpy received(&client, &QZrWebStompClient::msgReceived);
    QSignalSpy lost(&client, &QZrWebStompClient::webSocketDisConnected);
    QSignalSpy connected(&client, &QZrWebStompClient::webSocketConnected);
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, kWait);

    // The broker answers CONNECT with CONNECTED 1.2.
    QTRY_VERIFY_WITH_TIMEOUT(!relay.fromBroker.isEmpty(), kWait);
    const StompFrame connectedFrame(relay.fromBroker.first());
    QCOMPARE(connectedFrame.Command(), QByteArray("CONNECTED"));
    QCOMPARE(connectedFrame.Header("version"), QByteArray("1.2"));
    QVERIFY(!connectedFrame.Header("server").isEmpty());

    // A message of the client's own to its second subscription comes back:
    // both SUBSCRIBE frames were taken, in order, before it.
    client.SendConferenceMessage(QStringLiteral("/topic"), QStringLiteral("isLogin"));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kWait);
    QCOMPARE(received.first(), (QVariantList{QStringLiteral("isLogin"), 0}));

    // A message published by someone else to the first subscription.
    QWebSocket publisher;
    QSignalSpy publisherFrames(&publisher, &QWebSocket::textMessageReceived);
    publisher.open(m_broker);
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), QAbstractSocket::ConnectedState, kWait);
    StompFrame::HeaderMap connect{{"accept-version", "1.2"}, {"host", "/"}};
    publisher.sendTextMessage(Utf8(StompFrame("CONNECT", connect).Serialize() + QByteArray(1, '\0')));
    QTRY_COMPARE_WITH_TIMEOUT(publisherFrames.count(), 1, kWait);
    QCOMPARE(StompFrame(publisherFrames.first().first().toString().toUtf8()).Command(), QByteArray("CONNECTED"));
    const QByteArray login = QStringLiteral(R"({"message":"远程译员 LoginFinish","fromUser":"3"})").toUtf8();
    StompFrame::HeaderMap send{{"destination", "/topic/conference.source.1234567"}};
    publisher.sendTextMessage(Utf8(StompFrame("SEND", send, login).Serialize() + QByteArray(1, '\0')));
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, kWait);
    QCOMPARE(received.last(), (QVariantList{QStringLiteral("远程译员 LoginFinish"), 3}));

    client.SendHeartbeat();
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, kWait);
    QCOMPARE(received.last(), (QVariantList{QStringLiteral("Live:true"), 0}));

    // What went to the broker is exactly what the client wrote.
    const QList<QByteArray> sent{
        QByteArray("CONNECT\naccept-version:1.2\n\n") + '\0',
        QByteArray("SUBSCRIBE\ndestination:/topic/conference.source.1234567\nid:0\n\n") + '\0',
        QByteArray("SUBSCRIBE\ndestination:/topic/1234567\nid:1\n\n") + '\0',
        "SEND\ndestination:/topic/1234567\n\n" + QZrWebStompClient::MessageBody(QStringLiteral("isLogin")) + '\0',
        "SEND\ndestination:/exchange/amq.topic/1234567\n\n"
            + QZrWebStompClient::MessageBody(QStringLiteral("Live:true")) + '\0',
    };
    QCOMPARE(relay.toBroker, sent);

    // The broker's own frames, read by the parser: no ERROR, and every
    // MESSAGE with its headers and a content-length that matches its body.
    QList<StompFrame> messages;
    for (const QByteArray &raw : qAsConst(relay.fromBroker)) {
        const StompFrame frame(raw);
        QVERIFY2(frame.Command() != "ERROR", raw.constData());
        if (frame.Command() == "MESSAGE")
            messages.append(frame);
    }
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(0).Header("subscription"), QByteArray("1"));
    QCOMPARE(messages.at(0).Header("destination"), QByteArray("/topic/1234567"));
    QCOMPARE(messages.at(0).Body(), QZrWebStompClient::MessageBody(QStringLiteral("isLogin")));
    QCOMPARE(messages.at(1).Header("subscription"), QByteArray("0"));
    QCOMPARE(messages.at(1).Header("destination"), QByteArray("/topic/conference.source.1234567"));
    QCOMPARE(messages.at(1).Body(), login);
    QCOMPARE(messages.at(2).Header("subscription"), QByteArray("1"));
    QCOMPARE(messages.at(2).Body(), QZrWebStompClient::MessageBody(QStringLiteral("Live:true")));
    for (const StompFrame &message : messages) {
        QVERIFY(!message.Header("message-id").isEmpty());
        QCOMPARE(message.Header("content-length"), QByteArray::number(message.Body().size()));
    }
    QCOMPARE(lost.count(), 0);
}

QTEST_GUILESS_MAIN(TestStompBroker)
#include "tst_stompbroker.moc"
