/*
 * Runs the live client against a fake WebSocket server in the same process and checks both
 * directions: the exact bytes the client writes, and the signals it emits for what it receives.
 * Each test gets its own server, whose address is put in the settings before a client is
 * constructed, because constructing one already opens both sockets. Most tests then start from
 * connectedClient(), which waits for the opening exchange and clears the record, so later counts
 * start at zero. Since messages arrive through the event loop, tests wait for a known last message
 * before concluding that nothing else came.
 */
#include "FakeWebSocketServer.h"
#include "TestSettings.h"

#include "LiveEndpoints.h"
#include "QZrWebStompClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

// Both connections reach the same server, so these paths are what tells them apart. The first
// carries the client's STOMP frames, the second its audio.
const QString kTextPath = QStringLiteral("/hts-lumet-api");
const QString kBinaryPath = QStringLiteral("/hts-lumet-binaryapi");

using Received = QList<QPair<QString, int>>;

// A literal with every byte it holds, NULs included.
template <size_t N>
QByteArray Raw(const char (&text)[N])
{
    // The length leaves out the NUL the compiler adds but keeps those written in the literal:
    // Raw("\0\n") gives 2 bytes.
    return QByteArray(text, int(N) - 1);
}

// The explicit size carries the NUL that ends a frame into the QString. Without it the conversion
// would stop there and the frame would go out unterminated.
QString Utf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

// Adds the NUL that ends a STOMP frame. Appending the literal "\0" would add nothing, as it is
// read as an empty C string.
QByteArray Frame(const QByteArray &text)
{
    return text + QByteArray(1, '\0');
}

} // namespace

// The alias is needed here: the type it stands for contains a comma, which the macro would take as
// the start of a second argument.
Q_DECLARE_METATYPE(Received)

// The live service's two sockets, served by one fake WebSocket server on
// 127.0.0.1 at the paths the client uses. Sockets and messages are told
// apart by the path each connection asked for.
class FakeLiveSockets
{
public:
    // The server must be listening before its URL is read, and the setting must be in place before
    // a client is constructed. The base ends at "/", and the client adds the two paths itself.
    FakeLiveSockets()
    {
        m_ok = m_server.listen();
        m_settings.set(QStringLiteral("live/ws_base"), m_server.url(QStringLiteral("/")).toString());
    }

    // A constructor can't fail a test, so the result of listen() is kept for init() to check.
    bool ok() const { return m_ok; }
    FakeWebSocketServer &server() { return m_server; }
    TestSettings &settings() { return m_settings; }

    // The service's end of the socket that asked for path; null before that.
    QWebSocket *socket(const QString &path)
    {
        // Accepted connections are looked up as children of the server. The first match is
        // returned, so two clients open at once could not be told apart here.
        for (QWebSocket *socket : m_server.findChildren<QWebSocket *>()) {
            if (socket->requestUrl().path() == path)
                return socket;
        }
        return nullptr;
    }

    QList<QUrl> urls(const QString &path) const
    {
        QList<QUrl> out;
        for (const QUrl &url : m_server.connectionUrls()) {
            if (url.path() == path)
                out.append(url);
        }
        return out;
    }

    // A message's client number is an index into the list of connection URLs: if connection 1
    // asked for the audio path, messages with client 1 belong to that path. An index out of range
    // gives an empty URL, which matches neither path.
    QList<FakeWsMessage> messages(const QString &path) const
    {
        const QList<QUrl> urls = m_server.connectionUrls();
        QList<FakeWsMessage> out;
        for (const FakeWsMessage &message : m_server.messages()) {
            if (urls.value(message.client).path() == path)
                out.append(message);
        }
        return out;
    }

    // What the client sent on its text socket, one entry per message.
    QList<QByteArray> textStream() const
    {
        QList<QByteArray> out;
        // A binary message gets a prefix, so it can't pass for a text frame with the same bytes
        // when a test compares the stream.
        for (const FakeWsMessage &message : messages(kTextPath))
            out.append(message.binary ? "<binary>" + message.data : message.data);
        return out;
    }

private:
    FakeWebSocketServer m_server;
    TestSettings m_settings;
    bool m_ok = false;
};

class TestWebStompClient : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls these two around each test function and again for each data row, so no row sees
    // the connections or settings of the one before.
    void init();
    void cleanup();

    void socketUrls_data();
    void socketUrls();
    void refusedAddresses_data();
    void refusedAddresses();
    void handshakeThenOwnersLogin();
    void nothingSentBeforeConnected();
    void heartbeatOnBothSockets();
    void conferenceMessage_data();
    void conferenceMessage();
    void messageBodyIsJsonForAnyText_data();
    void messageBodyIsJsonForAnyText();
    void audioGoesOutUnchanged();
    void receivedFrames_data();
    void receivedFrames();
    void framesOnBinarySocket();
    void floodOfHostileMessages();
    void lossOfTextSocketReported();
    void refusedHandshakeIsALossAtOnce_data();
    void refusedHandshakeIsALossAtOnce();
    void heartbeatAfterLossReachesNobody();
    void deletionReportsNothing();

private:
    std::unique_ptr<QZrWebStompClient> connectedClient(double id = 1234567.0,
                                                       const QString &token = QStringLiteral("tok"));

    bool waitForBinarySocket(QZrWebStompClient *client);

    // Must outlive the clients connected to it. The tests keep their client in a local variable,
    // which is gone before cleanup() resets this.
    std::unique_ptr<FakeLiveSockets> m_live;
};

void TestWebStompClient::init()
{
    m_live = std::make_unique<FakeLiveSockets>();
    QVERIFY(m_live->ok());
}

void TestWebStompClient::cleanup()
{
    m_live.reset();
}

// Returns a client with both sockets open and its opening messages already removed from the
// record, or null if a wait failed. Callers must check the result before using it.
std::unique_ptr<QZrWebStompClient> TestWebStompClient::connectedClient(double id, const QString &token)
{
    auto client = std::make_unique<QZrWebStompClient>(id, token);
    QSignalSpy connected(client.get(), &QZrWebStompClient::webSocketConnected);
    // On failure the QTRY and QVERIFY macros execute a bare return, which would not compile in a
    // function that returns a value. The lambda absorbs it, so the failure has to be picked up
    // afterwards through currentTestFailed().
    [&] {
        QTRY_COMPARE(connected.count(), 1);
        // waitForBinarySocket() gives up at once if the server has no such connection yet, so its
        // arrival is awaited first.
        QTRY_VERIFY(m_live->socket(kBinaryPath));
        QVERIFY(waitForBinarySocket(client.get()));
        // CONNECT and both subscriptions.
        QTRY_COMPARE(m_live->textStream().size(), 3);
    }();
    if (QTest::currentTestFailed())
        return nullptr;
    // Safe to clear only after the three opening messages have arrived, or a late one would be
    // counted as the test's own.
    m_live->server().clearMessages();
    return client;
}

// The client reads frames on its binary socket once that socket is open, so
// a frame sent there comes back as msgReceived only then.
bool TestWebStompClient::waitForBinarySocket(QZrWebStompClient *client)
{
    QWebSocket *socket = m_live->socket(kBinaryPath);
    if (!socket)
        return false;
    QSignalSpy received(client, &QZrWebStompClient::msgReceived);
    socket->sendTextMessage(Utf8(Frame("MESSAGE\n\n{\"message\":\"binary open\"}")));
    // wait() notices only signals emitted after it starts, so a frame that has already been
    // reported is checked for first.
    return received.count() > 0 || received.wait(30000);
}

// The text socket's query holds the token alone. The audio socket's also holds the conference id,
// as a whole number, and the type.
void TestWebStompClient::socketUrls_data()
{
    QTest::addColumn<double>("id");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("textQuery");
    QTest::addColumn<QString>("binaryQuery");

    QTest::newRow("whole id") << 1234567.0 << "a1B2-._~" << "connectToken=a1B2-._~"
                              << "conferenceId=1234567&connectToken=a1B2-._~&type=source";
    QTest::newRow("rounded id") << 7.6 << "t" << "connectToken=t" << "conferenceId=8&connectToken=t&type=source";
    // The default number format would turn this id into 1.23457e+13.
    QTest::newRow("large id, no exponent") << 12345678901234.0 << "t" << "connectToken=t"
                                           << "conferenceId=12345678901234&connectToken=t&type=source";
    // Characters with a meaning in a URL have to be percent-encoded. A bare & would end the token,
    // # would start the fragment, and + is often decoded as a space.
    QTest::newRow("token with reserved characters")
        << 42.0 << "a+b/c=d&e f%#?" << "connectToken=a%2Bb%2Fc%3Dd%26e%20f%25%23%3F"
        << "conferenceId=42&connectToken=a%2Bb%2Fc%3Dd%26e%20f%25%23%3F&type=source";
    QTest::newRow("non-ASCII token") << 42.0 << "直" << "connectToken=%E7%9B%B4"
                                     << "conferenceId=42&connectToken=%E7%9B%B4&type=source";
}

void TestWebStompClient::socketUrls()
{
    QFETCH(double, id);
    QFETCH(QString, token);
    QFETCH(QString, textQuery);
    QFETCH(QString, binaryQuery);

    QZrWebStompClient client(id, token);
    QTRY_COMPARE(m_live->urls(kTextPath).size(), 1);
    QTRY_COMPARE(m_live->urls(kBinaryPath).size(), 1);
    // Compared in fully encoded form, so the test sees the escapes as they were sent and not a
    // decoded version that could hide a missing one.
    QCOMPARE(m_live->urls(kTextPath).first().query(QUrl::FullyEncoded), textQuery);
    QCOMPARE(m_live->urls(kBinaryPath).first().query(QUrl::FullyEncoded), binaryQuery);
}

void TestWebStompClient::refusedAddresses_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("wss anywhere") << "wss://live.example.invalid/" << true;
    QTest::newRow("ws to 127.0.0.1") << "ws://127.0.0.1:9/" << true;
    QTest::newRow("ws to ::1") << "ws://[::1]:9/" << true;
    QTest::newRow("ws to localhost") << "ws://localhost:9/" << true;
    QTest::newRow("ws elsewhere") << "ws://live.example.invalid/" << false;
    QTest::newRow("ws to a private address") << "ws://10.0.0.1/" << false;
    QTest::newRow("http") << "http://127.0.0.1:9/" << false;
    QTest::newRow("no host") << "ws:///" << false;
}

void TestWebStompClient::refusedAddresses()
{
    QFETCH(QString, base);
    QFETCH(bool, allowed);

    // Replaces the fake server's address. No client is made here: refusal shows as an invalid URL,
    // so nothing is contacted, even for the allowed rows.
    m_live->settings().set(QStringLiteral("live/ws_base"), base);
    QCOMPARE(LiveEndpoints::TextSocketUrl(QStringLiteral("t")).isValid(), allowed);
    QCOMPARE(LiveEndpoints::BinarySocketUrl(QStringLiteral("1"), QStringLiteral("t")).isValid(), allowed);
}

// The owner answers webSocketConnected through a queued connection, so its
// "isLogin" follows both subscriptions on the wire.
void TestWebStompClient::handshakeThenOwnersLogin()
{
    QZrWebStompClient client(1234567.0, QStringLiteral("tok"));
    QObject owner;
    connect(&client, &QZrWebStompClient::webSocketConnected, &owner, [&client] {
        client.SendConferenceMessage(QStringLiteral("/application/conferenceSendMessage"), QStringLiteral("isLogin"));
    }, Qt::QueuedConnection);

    QTRY_COMPARE(m_live->textStream().size(), 4);
    // The id is appended to each destination, so the base /application/conferenceSendMessage goes
    // out as /application/conferenceSendMessage/1234567. Comparing the whole list also fixes the
    // order: CONNECT, the two subscriptions, then the login.
    const QList<QByteArray> expected{
        Frame("CONNECT\naccept-version:1.2\n\n"),
        Frame("SUBSCRIBE\ndestination:/topic/conference/source/1234567\nid:0\n\n"),
        Frame("SUBSCRIBE\ndestination:/conference/receiveTranslatorMessage/1234567\nid:1\n\n"),
        Frame("SEND\ndestination:/application/conferenceSendMessage/1234567\n\n"
              "{ \"message\":\"isLogin\",\"fromUser\":\"from\",\"destUser\":\"to\"}"),
    };
    QCOMPARE(m_live->textStream(), expected);
}

void TestWebStompClient::nothingSentBeforeConnected()
{
    QZrWebStompClient client(5.0, QStringLiteral("tok"));
    // The event loop has not run since the constructor, so neither socket can be open yet and both
    // calls must be dropped, not queued for later.
    client.SendHeartbeat();
    client.SendConferenceMessage(QStringLiteral("/application/conferenceSendMessage"), QStringLiteral("EndSpeech"));
    QSignalSpy connected(&client, &QZrWebStompClient::webSocketConnected);
    QTRY_COMPARE(connected.count(), 1);
    QTRY_VERIFY(m_live->socket(kBinaryPath));
    // The heartbeat below also goes out on the audio socket and would be lost there if that were
    // still connecting.
    QVERIFY(waitForBinarySocket(&client));
    // A heartbeat after connecting marks the end of what was sent before.
    client.SendHeartbeat();
    QTRY_COMPARE(m_live->messages(kBinaryPath).size(), 1);
    // Three opening messages and one heartbeat make four. If the early calls had been held back
    // and sent on connecting, an EndSpeech or a second heartbeat would upset the counts or the
    // entries at 2 and 3.
    QTRY_COMPARE(m_live->textStream().size(), 4);
    QCOMPARE(m_live->textStream().at(2), Frame("SUBSCRIBE\ndestination:/conference/receiveTranslatorMessage/5\nid:1\n\n"));
    QVERIFY(m_live->textStream().at(3).startsWith("SEND\ndestination:/application/clientSendHeartbeatMessage/5\n"));
}

// One call sends two different things: a STOMP SEND frame on the text socket and a bare JSON
// object, without a frame or closing NUL, on the audio socket.
void TestWebStompClient::heartbeatOnBothSockets()
{
    const auto client = connectedClient(1234567.0);
    QVERIFY(client);
    client->SendHeartbeat();
    QTRY_COMPARE(m_live->textStream().size(), 1);
    QTRY_COMPARE(m_live->messages(kBinaryPath).size(), 1);
    QCOMPARE(m_live->textStream().first(),
             Frame("SEND\ndestination:/application/clientSendHeartbeatMessage/1234567\n\n"
                   "{ \"message\":\"Live:true\",\"fromUser\":\"from\",\"destUser\":\"to\"}"));
    const FakeWsMessage keepAlive = m_live->messages(kBinaryPath).first();
    // It has to be a text message, because binary messages on this socket carry audio.
    QVERIFY(!keepAlive.binary);
    QCOMPARE(keepAlive.data, QByteArray("{\"Live\":\"true\"}"));
}

void TestWebStompClient::conferenceMessage_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("EndSpeech")
        << "/application/conferenceSendMessage" << "EndSpeech"
        << Frame("SEND\ndestination:/application/conferenceSendMessage/1234567\n\n"
                 "{ \"message\":\"EndSpeech\",\"fromUser\":\"from\",\"destUser\":\"to\"}");
    // The message tries to close its JSON string and add a destUser of its own. With its quotes
    // escaped, all of it stays inside the message value.
    QTest::newRow("quotes and backslashes escaped")
        << "/application/conferenceSendMessage" << "a\"b\\c\",\"destUser\":\"all"
        << Frame("SEND\ndestination:/application/conferenceSendMessage/1234567\n\n"
                 "{ \"message\":\"a\\\"b\\\\c\\\",\\\"destUser\\\":\\\"all\",\"fromUser\":\"from\",\"destUser\":\"to\"}");
    QTest::newRow("control characters escaped")
        << "/b" << Utf8(Raw("x\n\r\t\b\f\x01\0y"))
        << Frame("SEND\ndestination:/b/1234567\n\n"
                 "{ \"message\":\"x\\n\\r\\t\\b\\f\\u0001\\u0000y\",\"fromUser\":\"from\",\"destUser\":\"to\"}");
    QTest::newRow("placeholder in the message stays text")
        << "/b" << "{msg}直播"
        << Frame("SEND\ndestination:/b/1234567\n\n"
                 "{ \"message\":\"{msg}直播\",\"fromUser\":\"from\",\"destUser\":\"to\"}");
    // The line feed, colon, CR and backslash are escaped as in any header value, so "receipt:1"
    // can't become a header line. The id follows the escaped text.
    QTest::newRow("hostile destination escaped")
        << "/b\nreceipt:1\r\\" << "m"
        << Frame("SEND\ndestination:/b\\nreceipt\\c1\\r\\\\/1234567\n\n"
                 "{ \"message\":\"m\",\"fromUser\":\"from\",\"destUser\":\"to\"}");
}

void TestWebStompClient::conferenceMessage()
{
    QFETCH(QString, base);
    QFETCH(QString, message);
    QFETCH(QByteArray, frame);

    const auto client = connectedClient(1234567.0);
    QVERIFY(client);
    client->SendConferenceMessage(base, message);
    QTRY_COMPARE(m_live->textStream().size(), 1);
    QCOMPARE(m_live->textStream().first(), frame);
}

void TestWebStompClient::messageBodyIsJsonForAnyText_data()
{
    QTest::addColumn<QString>("message");
    QString every;
    // Covers the control characters from 0 up, the quote and the backslash, which are the
    // characters JSON requires to be escaped.
    for (ushort c = 0; c < 0x80; ++c)
        every += QChar(c);
    QTest::newRow("every ASCII character") << every;
    QTest::newRow("Chinese") << QStringLiteral("确认结束直播");
    QTest::newRow("empty") << QString();
    // One character held as two UTF-16 units. Encoding the halves separately would produce invalid
    // UTF-8.
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xf0\x9f\x98\x80");
}

void TestWebStompClient::messageBodyIsJsonForAnyText()
{
    QFETCH(QString, message);
    const QByteArray body = QZrWebStompClient::MessageBody(message);
    // The client's SEND frames carry no content-length, so a NUL here would cut the body short at
    // the receiver.
    QVERIFY(!body.contains('\0'));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The whole object is compared, so text that managed to add or replace a member would fail as
    // well.
    const QJsonObject expected{{"message", message}, {"fromUser", "from"}, {"destUser", "to"}};
    QCOMPARE(document.object(), expected);
}

void TestWebStompClient::audioGoesOutUnchanged()
{
    const auto client = connectedClient();
    QVERIFY(client);
    QByteArray packet(6400, '\0');
    // The first term repeats every 256 bytes and the second shifts each such block by one: byte 0
    // is 0 and byte 256 is 1. A lost or swapped block therefore changes the data.
    for (int i = 0; i < packet.size(); ++i)
        packet[i] = char(i * 7 + i / 256);
    client->SendAudio(packet.constData(), packet.size());
    // Sends a part of the same buffer, to show that the length argument decides how much goes out.
    // Each call must arrive as one binary message, neither merged nor split.
    client->SendAudio(packet.constData(), 44);
    QTRY_COMPARE(m_live->messages(kBinaryPath).size(), 2);
    QVERIFY(m_live->messages(kBinaryPath).at(0).binary);
    QCOMPARE(m_live->messages(kBinaryPath).at(0).data, packet);
    QCOMPARE(m_live->messages(kBinaryPath).at(1).data, packet.left(44));
    QCOMPARE(m_live->textStream().size(), 0);
}

// An empty expected list means the frame is dropped without a signal. Otherwise a pair holds the
// message text and the number read from fromUser.
void TestWebStompClient::receivedFrames_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Received>("expected");

    const QByteArray login = R"({"message":"LoginFinish","fromUser":"3"})";
    const QByteArray headers = "MESSAGE\ndestination:/topic/conference/source/7\nsubscription:0\n\n";

    QTest::newRow("message") << Frame(headers + login) << Received{{"LoginFinish", 3}};
    QTest::newRow("Chinese message") << Frame(headers + R"({"message":"远程译员","fromUser":"12"})")
                                     << Received{{QStringLiteral("远程译员"), 12}};
    // The sender is read only from a string of decimal digits. A JSON number, "3a" or a missing
    // member gives 0, and the message is still delivered.
    QTest::newRow("fromUser as a number") << Frame(headers + R"({"message":"x","fromUser":3})")
                                          << Received{{"x", 0}};
    QTest::newRow("fromUser not decimal") << Frame(headers + R"({"message":"x","fromUser":"3a"})")
                                          << Received{{"x", 0}};
    QTest::newRow("fromUser missing") << Frame(headers + R"({"message":"x"})") << Received{{"x", 0}};
    // A message that is empty or not a string is dropped, whoever sent it.
    QTest::newRow("empty message") << Frame(headers + R"({"message":"","fromUser":"3"})") << Received();
    QTest::newRow("message not a string") << Frame(headers + R"({"message":5,"fromUser":"3"})") << Received();
    QTest::newRow("body not JSON") << Frame(headers + "LoginFinish") << Received();
    QTest::newRow("body a JSON array") << Frame(headers + "[1]") << Received();
    QTest::newRow("other command") << Frame("RECEIPT\nreceipt-id:1\n\n" + login) << Received();
    // The command has to be exactly MESSAGE: neither another case nor a longer word starting with
    // it will do.
    QTest::newRow("command differs in case") << Frame("message\n\n" + login) << Received();
    QTest::newRow("longer command") << Frame("MESSAGES\n\n" + login) << Received();
    // The parser takes "k:v" as the body here, and that is not JSON.
    QTest::newRow("no empty line") << Frame("MESSAGE\nk:v") << Received();
    QTest::newRow("heart-beat") << QByteArray("\n") << Received();
    QTest::newRow("empty text") << QByteArray() << Received();
    QTest::newRow("after heart-beats") << "\n\n" + Frame(headers + login) << Received{{"LoginFinish", 3}};
    QTest::newRow("CR LF line ends")
        << Frame("MESSAGE\r\ndestination:/topic/conference/source/7\r\nsubscription:0\r\n\r\n" + login)
        << Received{{"LoginFinish", 3}};
    QTest::newRow("content-length and trailing line feed")
        << "MESSAGE\ncontent-length:" + QByteArray::number(login.size()) + "\nsubscription:0\n\n" + login
            + Raw("\0\n")
        << Received{{"LoginFinish", 3}};
    QTest::newRow("blank lines in the body") << Frame(headers + "{\n\n\"message\":\"a\"\n\n}") << Received{{"a", 0}};
    // The message member is fine by itself, but a repeated name anywhere in the object causes the
    // whole body to be refused.
    QTest::newRow("member named twice") << Frame(headers + R"({"message":"x","a":[1],"a":2})") << Received();
    // Only a frame with a content-length carries a NUL in its body.
    const QByteArray nulNames = Raw("{\"message\":\"x\",\"a\0b\":[1],\"a\0c\":2}");
    // The two names are the same up to the NUL and differ after it. Such a body is refused like
    // one with a repeated name.
    QTest::newRow("names that differ after a NUL")
        << Frame("MESSAGE\ncontent-length:" + QByteArray::number(nulNames.size()) + "\n\n" + nulNames)
        << Received();
}

// Each frame is followed by a marker message on the same socket; once the
// marker arrives, everything the frame caused has arrived before it.
void TestWebStompClient::receivedFrames()
{
    QFETCH(QByteArray, data);
    QFETCH(Received, expected);

    const auto client = connectedClient();
    QVERIFY(client);
    Received received;
    // Collects the signals in order of arrival, so the marker can be recognised as the last entry
    // and taken off again before comparing.
    connect(client.get(), &QZrWebStompClient::msgReceived, this,
            [&received](const QString &message, int order) { received.append({message, order}); });
    m_live->socket(kTextPath)->sendTextMessage(Utf8(data));
    m_live->socket(kTextPath)->sendTextMessage(
        Utf8(Frame("MESSAGE\n\n{\"message\":\"marker\",\"fromUser\":\"99\"}")));
    QTRY_VERIFY(!received.isEmpty() && received.last().first == QLatin1String("marker"));
    received.removeLast();
    QCOMPARE(received, expected);
}

// Frames are read from text messages on either socket, so a service message arriving on the audio
// socket is reported in the same way.
void TestWebStompClient::framesOnBinarySocket()
{
    const auto client = connectedClient();
    QVERIFY(client);
    QSignalSpy received(client.get(), &QZrWebStompClient::msgReceived);
    m_live->socket(kBinaryPath)->sendTextMessage(
        Utf8(Frame("MESSAGE\nsubscription:1\n\n{\"message\":\"TransorClose\",\"fromUser\":\"2\"}")));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.first(), (QVariantList{QStringLiteral("TransorClose"), 2}));

    // Binary messages on the text socket are not frames.
    m_live->socket(kTextPath)->sendBinaryMessage(Frame("MESSAGE\n\n{\"message\":\"binary\"}"));
    // Sent after the binary message on the same socket, so once it arrives the binary one has been
    // handled too. A total of 2, with "text" last, shows that the binary one was ignored.
    m_live->socket(kTextPath)->sendTextMessage(Utf8(Frame("MESSAGE\n\n{\"message\":\"text\"}")));
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received.last().first().toString(), QStringLiteral("text"));
}

// A service that sends, in every frame, JSON that Qt's parser would leak
// on: nothing comes of it, and in the sanitizer build the leak checker
// reports any memory kept.
void TestWebStompClient::floodOfHostileMessages()
{
    const auto client = connectedClient();
    QVERIFY(client);
    QSignalSpy received(client.get(), &QZrWebStompClient::msgReceived);
    // Stops short of the empty line, so that a content-length can still be added. The marker adds
    // the empty line itself.
    const QByteArray headers = "MESSAGE\ndestination:/topic/conference/source/7\nsubscription:0\n";
    // Each body names a member twice, or has two names that are equal up to a NUL, so none of them
    // may produce a signal.
    const QList<QByteArray> bodies{
        R"({"message":"x","a":[1],"a":2})",
        R"({"message":"LoginFinish","fromUser":"1","message":"TransorClose"})",
        Raw("{\"message\":\"x\",\"a\0b\":[1],\"a\0c\":{\"d\":[2]}}"),
    };
    QWebSocket *text = m_live->socket(kTextPath);
    QWebSocket *binary = m_live->socket(kBinaryPath);
    // The body follows i % 3 and the socket i % 2, so the six combinations come up 100 times each
    // in 600 rounds.
    for (int i = 0; i < 600; ++i) {
        const QByteArray &body = bodies.at(i % bodies.size());
        // With its length given, a body may hold a NUL.
        const QString frame = Utf8(Frame(headers + "content-length:" + QByteArray::number(body.size()) + "\n\n" + body));
        (i % 2 ? binary : text)->sendTextMessage(frame);
    }
    // A marker after them on each socket: once both are in, so is the flood.
    const QString marker = Utf8(Frame(headers + "\n" + R"({"message":"marker","fromUser":"5"})"));
    text->sendTextMessage(marker);
    binary->sendTextMessage(marker);
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received.at(0), (QVariantList{QStringLiteral("marker"), 5}));
    QCOMPARE(received.at(1), (QVariantList{QStringLiteral("marker"), 5}));
}

void TestWebStompClient::lossOfTextSocketReported()
{
    const auto client = connectedClient();
    QVERIFY(client);
    QSignalSpy lost(client.get(), &QZrWebStompClient::webSocketDisConnected);
    QSignalSpy received(client.get(), &QZrWebStompClient::msgReceived);

    // Losing the audio socket must not be reported as the loss of the text socket. The frame sent
    // next shows that the text socket still works.
    m_live->socket(kBinaryPath)->close();
    QTRY_COMPARE(m_live->server().openClientCount(), 1);
    m_live->socket(kTextPath)->sendTextMessage(Utf8(Frame("MESSAGE\n\n{\"message\":\"still here\"}")));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(lost.count(), 0);

    m_live->socket(kTextPath)->close();
    QTRY_COMPARE(lost.count(), 1);
    // The spy's first entry is the signal's argument list, so this checks that the signal carries
    // no arguments.
    QVERIFY(lost.first().isEmpty());
}

void TestWebStompClient::refusedHandshakeIsALossAtOnce_data()
{
    QTest::addColumn<QString>("refusedPath");
    QTest::newRow("text socket") << kTextPath;
    QTest::newRow("audio socket") << kBinaryPath;
}

// A service that answers the handshake with an HTTP error and keeps the
// connection open: the socket is lost at once, once, and closed.
void TestWebStompClient::refusedHandshakeIsALossAtOnce()
{
    QFETCH(QString, refusedPath);
    const bool textRefused = refusedPath == kTextPath;
    // Has to be set before the client exists, since its constructor starts both handshakes.
    m_live->server().refuseHandshake(refusedPath, 503);

    QZrWebStompClient client(1234567.0, QStringLiteral("tok"));
    QSignalSpy textLost(&client, &QZrWebStompClient::webSocketDisConnected);
    QSignalSpy binaryLost(&client, &QZrWebStompClient::binaryDisConnected);
    QSignalSpy textConnected(&client, &QZrWebStompClient::webSocketConnected);
    QSignalSpy binaryConnected(&client, &QZrWebStompClient::binaryConnected);
    // Picks the spy that should fire for this row. The checks at the end use the other one to show
    // that the loss was reported for the right socket.
    QSignalSpy &lost = textRefused ? textLost : binaryLost;

    QTRY_COMPARE(lost.count(), 1);
    QCOMPARE(m_live->server().refusedCount(), 1);
    // The server keeps the refused connection open, so its closing shows that the client let go of
    // it.
    QTRY_COMPARE(m_live->server().refusedClosedCount(), 1);
    // The other socket is the owner's to close, and opens meanwhile.
    QTRY_COMPARE((textRefused ? binaryConnected : textConnected).count(), 1);
    // Gives a second report that is still pending a chance to arrive before the count is checked
    // again.
    QCoreApplication::processEvents();
    QCOMPARE(lost.count(), 1);
    QCOMPARE((textRefused ? binaryLost : textLost).count(), 0);
    QCOMPARE((textRefused ? textConnected : binaryConnected).count(), 0);
}

void TestWebStompClient::heartbeatAfterLossReachesNobody()
{
    const auto client = connectedClient();
    QVERIFY(client);
    QSignalSpy lost(client.get(), &QZrWebStompClient::webSocketDisConnected);
    m_live->server().closeClients();
    QTRY_COMPARE(lost.count(), 1);
    // The signal above covers the text socket alone. Waiting for zero open connections makes sure
    // that the audio socket is closed as well before anything is sent.
    QTRY_COMPARE(m_live->server().openClientCount(), 0);
    client->SendHeartbeat();
    client->SendConferenceMessage(QStringLiteral("/application/conferenceSendMessage"), QStringLiteral("EndSpeech"));
    client->SendAudio("abc", 3);
    QCoreApplication::processEvents();
    // connectedClient() cleared the record, so any entry would come from the three calls above.
    // They must not cause another loss report either.
    QCOMPARE(m_live->server().messages().size(), 0);
    QCOMPARE(lost.count(), 1);
}

// The owner connects queued; a client deleted with open sockets must leave
// nothing behind that would make the owner replace its next client.
void TestWebStompClient::deletionReportsNothing()
{
    auto client = connectedClient();
    QVERIFY(client);
    int reports = 0;
    // Declared after the counter and so destroyed before it, which means no queued call can write
    // to a counter that is gone.
    QObject owner;
    connect(client.get(), &QZrWebStompClient::webSocketDisConnected, &owner, [&reports] { ++reports; },
            Qt::QueuedConnection);
    connect(client.get(), &QZrWebStompClient::msgReceived, &owner, [&reports] { ++reports; },
            Qt::QueuedConnection);
    QSignalSpy closed(&m_live->server(), &FakeWebSocketServer::clientDisconnected);
    // A queued call already posted to the owner would survive the client's deletion, so the
    // destructor must not emit these signals while it closes the sockets.
    client.reset();
    QTRY_COMPARE(closed.count(), 2);
    // Delivers whatever was queued for the owner. Without this the count could be 0 merely because
    // nothing had been delivered yet.
    QCoreApplication::processEvents();
    QCOMPARE(reports, 0);
}

// The sockets and the QTRY waits need an event loop, so this test runs with an application object,
// though without a GUI.
QTEST_GUILESS_MAIN(TestWebStompClient)
#include "tst_webstompclient.moc"
