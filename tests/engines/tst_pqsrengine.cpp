/*
 * Tests QPqSREngine in two ways: connected to a FakeWebSocketServer, to see the signed URL, the
 * packets, the end messages and the trace, and unconnected, by passing messages straight to
 * ParseResult(). The endpoint, id and key come from settings written once in initTestCase(),
 * before any engine exists. Each engine gets a fixed time source, so the checksum in its URL can
 * be computed again here.
 */
#include "EngineTestEnv.h"
#include "FakeWebSocketServer.h"
#include "TestSettings.h"

#include "QPqSREngine.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

const QString kAppId = QStringLiteral("demo-app-voice-ws-1");
const QString kAppKey = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
// Replaces the clock, in seconds. signedUrl() repeats this number and the id as literal text, so
// they have to be changed together.
constexpr qint64 kTime = 1700000123;

} // namespace

class TestPqSREngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void signedUrl_data();
    void signedUrl();
    void packetsEndAndDestruction();
    void parseResult_data();
    void parseResult();
    void serviceErrors_data();
    void serviceErrors();
    void messagesOverTheSocketAreTraced();

private:
    std::unique_ptr<ZRASR::QPqSREngine> newEngine(const QString &language);
    std::unique_ptr<ZRASR::QPqSREngine> connectedEngine(const QString &language);

    EngineTestEnv m_env;
    TestSettings m_settings;
    FakeWebSocketServer m_server;
};

void TestPqSREngine::initTestCase()
{
    QVERIFY(m_env.setUp("50123456789abcdef"));
    // The server must be listening before its URL is stored below, because the URL contains the
    // port.
    QVERIFY(m_server.listen());
    m_settings.set(QStringLiteral("engines/pq_endpoint"), m_server.url(QStringLiteral("/v1/ws_standard?")).toString());
    m_settings.set(QStringLiteral("engines/pq_app_id"), kAppId);
    m_settings.set(QStringLiteral("engines/pq_app_key"), kAppKey);
}

void TestPqSREngine::cleanupTestCase()
{
    m_env.tearDown();
}

std::unique_ptr<ZRASR::QPqSREngine> TestPqSREngine::newEngine(const QString &language)
{
    auto engine = std::make_unique<ZRASR::QPqSREngine>();
    engine->SetLanguage(language);
    // Has to be set before the engine connects, since the time becomes part of the URL.
    engine->SetTimeSource([] { return kTime; });
    return engine;
}

std::unique_ptr<ZRASR::QPqSREngine> TestPqSREngine::connectedEngine(const QString &language)
{
    return StartedEngine(newEngine(language));
}

// The service has its own language codes: "zh-CHS" is sent as "zh", while "en" stays as it is.
void TestPqSREngine::signedUrl_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("serviceLanguage");

    QTest::newRow("en") << "en" << "en";
    QTest::newRow("zh-CHS") << "zh-CHS" << "zh";
}

void TestPqSREngine::signedUrl()
{
    QFETCH(QString, language);
    QFETCH(QString, serviceLanguage);

    const auto engine = connectedEngine(language);
    QVERIFY(engine);
    // The server is shared by the rows and tests, so the newest connection is the one just made.
    const QUrl url = m_server.connectionUrls().last();
    QCOMPARE(url.path(), QStringLiteral("/v1/ws_standard"));

    // The MD5 of id and time is turned into 32 hex characters, and it is this text, not the 16 raw
    // bytes, that is signed with HMAC-SHA1 in the next step.
    const QByteArray digest =
        QCryptographicHash::hash((kAppId + QStringLiteral("1700000123")).toUtf8(), QCryptographicHash::Md5).toHex();
    const QByteArray mac = QMessageAuthenticationCode::hash(digest, kAppKey.toLatin1(), QCryptographicHash::Sha1);
    const QByteArray checksum = mac.toBase64();
    // SHA-1 yields 20 bytes, which Base64 writes as 7 groups of 4 characters, 28 in all.
    QCOMPARE(checksum.size(), 28);

    // Base64 can contain +, / and =, which must be escaped in a query. Both values go into a
    // single arg() call because it replaces the markers in one pass; with two calls, an escape
    // such as %2B in the checksum would be taken for the marker %2.
    const QString expected = QStringLiteral("appkey=demo-app-voice-ws-1&curtime=1700000123&checksum=%1&lan=%2")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(checksum))),
                                      serviceLanguage);
    // Compared in encoded form, so that the escapes are checked as they were sent.
    QCOMPARE(url.query(QUrl::FullyEncoded), expected);
    // The key goes into the signature but must not appear in the URL itself.
    QVERIFY(!url.toString().contains(kAppKey));
}

void TestPqSREngine::packetsEndAndDestruction()
{
    auto engine = connectedEngine(QStringLiteral("zh-CHS"));
    QVERIFY(engine);
    QCOMPARE(engine->GetPacketSize(), 1280);
    QVERIFY(engine->NeedWavHeader());
    // Taken while the engine is connected, so that the close code can be read after the engine has
    // been destroyed.
    QWebSocket *client = m_server.lastClient();

    // Different fill bytes show that the packets arrive whole and in the order sent.
    const QByteArray first(1280, '\x01');
    const QByteArray second(1280, '\x02');
    engine->SendAudio(first.constData(), first.size(), true);
    engine->SendAudio(second.constData(), second.size(), false);
    QVERIFY(engine->SendEnd());
    QTRY_COMPARE(LatestClientMessages(m_server).size(), 3);
    QCOMPARE(LatestClientMessages(m_server).at(0).data, first);
    QCOMPARE(LatestClientMessages(m_server).at(1).data, second);
    // SendEnd() sends the end message as a binary frame; the one sent on destruction has the same
    // content but is a text frame.
    QVERIFY(LatestClientMessages(m_server).at(2).binary);
    QCOMPARE(LatestClientMessages(m_server).at(2).data, QByteArray(R"({"end":"true"})"));

    // The base's text end message still follows on destruction.
    engine.reset();
    QTRY_COMPARE(LatestClientMessages(m_server).size(), 4);
    QVERIFY(!LatestClientMessages(m_server).at(3).binary);
    QCOMPARE(LatestClientMessages(m_server).at(3).data, QByteArray(R"({"end":"true"})"));
    QTRY_COMPARE(client->closeCode(), QWebSocketProtocol::CloseCodeNormal);
}

void TestPqSREngine::parseResult_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("emitted");

    // The words are joined without a separator. Type 0 marks a final text, type 1 in the next row
    // a partial one.
    QTest::newRow("final") << R"({"code":"10000","action":"recognition","data":{"st":{"type":0,"bg":10,"ed":20,"ws":[{"w":"你"},{"w":"好"}]}}})"
                           << QStringList{"你好|10|20|true"};
    QTest::newRow("partial") << R"({"code":"10000","action":"recognition","data":{"st":{"type":1,"bg":10,"ed":20,"ws":[{"w":"你"}]}}})"
                             << QStringList{"你|10|20|false"};
    // Without a type the text counts as final, and missing times become 0.
    QTest::newRow("missing type and times") << R"({"code":"10000","action":"recognition","data":{"st":{"ws":[{"w":"a"}]}}})"
                                            << QStringList{"a|0|0|true"};
    // Members of the wrong type are treated as missing: the string "1" does not make the text
    // partial, and neither "3" nor [4] is accepted as a time. Of the three words only the last is
    // an object with a string, so "b" remains.
    QTest::newRow("wrongly typed members") << R"({"code":"10000","action":"recognition","data":{"st":{"type":"1","bg":"3","ed":[4],"ws":["x",{"w":7},{"w":"b"}]}}})"
                                           << QStringList{"b|0|0|true"};
    QTest::newRow("all words empty") << R"({"code":"10000","action":"recognition","data":{"st":{"ws":[{"w":""}]}}})"
                                     << QStringList();
    QTest::newRow("data missing") << R"({"code":"10000","action":"recognition"})" << QStringList();
    QTest::newRow("started") << R"({"code":"10000","action":"started","sid":"s-1"})" << QStringList();
    // The data would give a text, but only the action "recognition" is allowed to emit one.
    QTest::newRow("other action") << R"({"code":"10000","action":"finish","data":{"st":{"ws":[{"w":"a"}]}}})"
                                  << QStringList();
    // Malformed JSON is dropped without an error, unlike the empty message in
    // serviceErrors_data().
    QTest::newRow("bad JSON") << R"({"code":)" << QStringList();
    QTest::newRow("array document") << R"([{"code":"10000"}])" << QStringList();
}

void TestPqSREngine::parseResult()
{
    QFETCH(QString, message);
    QFETCH(QStringList, emitted);

    const auto engine = newEngine(QStringLiteral("zh-CHS"));
    QSignalSpy recognized(engine.get(), &ZRASR::QSREngineBase::recognized);
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);
    // Works without a connection and emits during the call, so the spies can be checked at once.
    engine->ParseResult(message);
    QCOMPARE(Emissions(recognized), emitted);
    QCOMPARE(errors.size(), 0);
}

void TestPqSREngine::serviceErrors_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");

    QTest::newRow("error code") << R"({"code":"10105","action":"recognition"})" << "error code = 10105";
    // The code has to be a string. The number 10000 is read as an empty code and therefore counts
    // as an error, although the string "10000" means success.
    QTest::newRow("code as a number") << R"({"code":10000,"action":"started"})" << "error code = ";
    QTest::newRow("code missing") << R"({"action":"started"})" << "error code = ";
    QTest::newRow("empty message") << "" << "end";
}

void TestPqSREngine::serviceErrors()
{
    QFETCH(QString, message);
    QFETCH(QString, text);

    const auto engine = newEngine(QStringLiteral("en"));
    QSignalSpy recognized(engine.get(), &ZRASR::QSREngineBase::recognized);
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);
    engine->ParseResult(message);
    QCOMPARE(recognized.size(), 0);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toString(), text);
    QCOMPARE(errors.first().at(1).value<ASRErrorLevel>(), EL_Restart);
    // Messages given directly to ParseResult() leave no trace, not even when they cause an error;
    // those arriving over the socket do, as the next test shows.
    QCOMPARE(m_env.traceBytes(), QByteArray());
}

void TestPqSREngine::messagesOverTheSocketAreTraced()
{
    const auto engine = connectedEngine(QStringLiteral("zh-CHS"));
    QVERIFY(engine);
    QSignalSpy recognized(engine.get(), &ZRASR::QSREngineBase::recognized);
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);

    const QString started = QStringLiteral(R"({"code":"10000","action":"started","sid":"abc"})");
    const QString result =
        QStringLiteral(R"({"code":"10000","action":"recognition","data":{"st":{"type":0,"bg":1,"ed":2,"ws":[{"w":"好"}]}}})");
    m_server.sendText(started);
    m_server.sendText(result);
    QVERIFY(recognized.wait(5000));
    QCOMPARE(Emissions(recognized), QStringList{"好|1|2|true"});

    // A close from the server's side has to be reported as an error that asks for a restart.
    m_server.closeClients();
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.last().at(1).value<ASRErrorLevel>(), EL_Restart);
    // The comparison is exact: both messages as received, in order, then the text of the error,
    // and nothing else.
    QCOMPARE(m_env.traceLines(), (QStringList{started, result, errors.last().at(0).toString()}));
}

QTEST_GUILESS_MAIN(TestPqSREngine)
#include "tst_pqsrengine.moc"
