/*
 * Tests QZrRawSREngine in two ways: messages are handed straight to ParseResult(), and a started
 * session is watched from the side of a local WebSocket server. Sentence() and Success() build the
 * messages, and the emitted signals are compared as "text|begin|end|flag", where the flag is true
 * for a new sentence. The id of the last sentence outlives a single engine, so the order of the
 * tests matters and parseResult() sets that id before each row.
 */
#include "EngineTestEnv.h"
#include "FakeWebSocketServer.h"
#include "TestSettings.h"

#include "EngineFactory.h"
#include "QZrRawSREngine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Both emitted times are taken from ends: the begin is its first entry, and the end is its last
// entry or, for a new sentence, the first again.
QJsonObject Sentence(const QString &text, int vadId, const QJsonArray &ends)
{
    return QJsonObject{{"sentence", text}, {"vad_id", vadId}, {"word_timestamps_eds", ends}};
}

// A "success" message whose "result" is the text of the given array.
QString Success(const QJsonArray &sentences)
{
    // The array travels as JSON text inside a JSON string and is therefore serialised twice. A
    // plain array in this place is ignored, as the row "result given as an array" shows.
    const QString result = QString::fromUtf8(QJsonDocument(sentences).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"status", "success"}, {"result", result}}).toJson(QJsonDocument::Compact));
}

} // namespace

class TestZrRawSREngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Runs first: the sentence tracker starts at 0 with the process.
    void firstSentenceOfProcessIsNotNew();
    void connectSendsLanguage_data();
    void connectSendsLanguage();
    void packetsAndEndMarker();
    void parseResult_data();
    void parseResult();

private:
    std::unique_ptr<ZRASR::QZrRawSREngine> newEngine(const QString &language);

    EngineTestEnv m_env;
    TestSettings m_settings;
    FakeWebSocketServer m_server;
};

void TestZrRawSREngine::initTestCase()
{
    QVERIFY(m_env.setUp("60123456789abcdef"));
    QVERIFY(m_server.listen());
    m_settings.set(QStringLiteral("engines/raw_endpoint"), m_server.url(QStringLiteral("/client/ws/speech")).toString());
}

void TestZrRawSREngine::cleanupTestCase()
{
    m_env.tearDown();
}

// The engine is not connected, which is enough for tests that only call ParseResult().
std::unique_ptr<ZRASR::QZrRawSREngine> TestZrRawSREngine::newEngine(const QString &language)
{
    auto engine = std::make_unique<ZRASR::QZrRawSREngine>();
    engine->SetLanguage(language);
    return engine;
}

void TestZrRawSREngine::firstSentenceOfProcessIsNotNew()
{
    const auto engine = newEngine(QStringLiteral("en"));
    QSignalSpy recognized(engine.get(), &ZRASR::QSREngineBase::recognized);
    // The id 0 equals the tracker's starting value, so the sentence is not new and its end is the
    // last entry, 400. With a different id parsed earlier it would come out as "hello
    // there|150|150|true".
    engine->ParseResult(Success({Sentence("hello there", 0, {150, 400})}));
    QCOMPARE(Emissions(recognized), QStringList{"hello there|150|400|false"});
}

void TestZrRawSREngine::connectSendsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("en") << "en" << QByteArray(R"({"lang":"en"})");
    // This service gets the short code "zh", while "en" is passed on as it is.
    QTest::newRow("zh-CHS") << "zh-CHS" << QByteArray(R"({"lang":"zh"})");
}

void TestZrRawSREngine::connectSendsLanguage()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, message);

    // Goes through the factory to check that "ZRRAW" yields this class; for another type the cast
    // gives null.
    std::unique_ptr<ZRASR::ISREngine> created = CreateEngine(QStringLiteral("ZRRAW"), nullptr);
    auto *engine = dynamic_cast<ZRASR::QZrRawSREngine *>(created.get());
    QVERIFY(engine);
    engine->SetLanguage(language);
    // Both spies are attached before Start(), so that no signal of the connection is missed.
    QSignalSpy errors(engine, &ZRASR::QSREngineBase::error);
    QSignalSpy started(engine, &ZRASR::QSREngineBase::sessionStarted);
    engine->Start();
    QVERIFY(started.wait(5000));

    const QUrl url = m_server.connectionUrls().last();
    QCOMPARE(url.path(), QStringLiteral("/client/ws/speech"));
    // The language is not part of the URL but follows as the first text message, checked below.
    QVERIFY(!url.hasQuery());
    // The error signal also carries plain information: a successful connection reports itself
    // once, at level EL_Info.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toString(),
             QStringLiteral("Raw Server Connect success: ") + m_server.url(QStringLiteral("/client/ws/speech")).toString());
    QCOMPARE(errors.first().at(1).value<ASRErrorLevel>(), EL_Info);

    // The client may report the session as started before the server has read the message, so this
    // has to wait.
    QTRY_COMPARE(LatestClientMessages(m_server).size(), 1);
    QVERIFY(!LatestClientMessages(m_server).first().binary);
    QCOMPARE(LatestClientMessages(m_server).first().data, message);
}

void TestZrRawSREngine::packetsAndEndMarker()
{
    const auto engine = StartedEngine(newEngine(QStringLiteral("en")));
    QVERIFY(engine);
    // Waiting for the language message fixes the positions below: the audio is message 1 and the
    // end marker message 2.
    QTRY_COMPARE(LatestClientMessages(m_server).size(), 1);
    QCOMPARE(engine->GetPacketSize(), 6400);

    const QByteArray packet(6400, 'r');
    engine->SendAudio(packet.constData(), packet.size(), true);
    QVERIFY(engine->SendEnd());
    QTRY_COMPARE(LatestClientMessages(m_server).size(), 3);
    QVERIFY(LatestClientMessages(m_server).at(1).binary);
    QCOMPARE(LatestClientMessages(m_server).at(1).data, packet);
    QVERIFY(!LatestClientMessages(m_server).at(2).binary);
    // The end marker is bare text, not JSON.
    QCOMPARE(LatestClientMessages(m_server).at(2).data, QByteArray("VOSKER_ASR_EOS"));
}

void TestZrRawSREngine::parseResult_data()
{
    // The vad_id that was parsed last before the row's message; a different id makes a sentence
    // new.
    QTest::addColumn<int>("tracker");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("emitted");

    QTest::newRow("new sentence: end is the first word's end")
        << 0 << Success({Sentence("a b c", 1, {100, 200, 300})}) << QStringList{"a b c|100|100|true"};
    QTest::newRow("same sentence: end is the last word's end")
        << 1 << Success({Sentence("a b c", 1, {100, 200, 300})}) << QStringList{"a b c|100|300|false"};
    // "a" has the tracked id 1 and ends at its last entry, 6. "b" moves the tracker to 2 and,
    // being new, ends at its first entry, 7. "c" has id 2 again, so it ends at 9.
    QTest::newRow("two sentences move the tracker in order")
        << 1 << Success({Sentence("a", 1, {5, 6}), Sentence("b", 2, {7, 8}), Sentence("c", 2, {7, 9})})
        << QStringList{"a|5|6|false", "b|7|7|true", "c|7|9|false"};
    // "x" is dropped before its id 5 reaches the tracker; otherwise "y" would count as new and
    // give "y|7|7|true".
    QTest::newRow("no word ends: nothing, tracker kept")
        << 1 << Success({Sentence("x", 5, {}), Sentence("y", 1, {7, 8})}) << QStringList{"y|7|8|false"};
    // The assumed id 0 differs from the tracked 3, so the sentence is new and its end is the first
    // entry, 1.
    QTest::newRow("missing vad_id is 0")
        << 3 << Success({QJsonObject{{"sentence", "z"}, {"word_timestamps_eds", QJsonArray{1, 2}}}})
        << QStringList{"z|1|1|true"};
    QTest::newRow("word ends that are not numbers are 0")
        << 4 << Success({Sentence("w", 4, {"a", "b"})}) << QStringList{"w|0|0|false"};
    // The bare 7 after the object is skipped too.
    QTest::newRow("sentence not a string")
        << 4 << Success({QJsonObject{{"sentence", 5}, {"vad_id", 4}, {"word_timestamps_eds", QJsonArray{1}}}, 7})
        << QStringList();
    QTest::newRow("result given as an array")
        << 4 << R"({"status":"success","result":[{"sentence":"a","vad_id":4,"word_timestamps_eds":[1]}]})"
        << QStringList();
    QTest::newRow("result text not an array")
        << 4 << R"({"status":"success","result":"{\"sentence\":\"a\"}"})" << QStringList();
    QTest::newRow("result text bad JSON") << 4 << R"({"status":"success","result":"[{"})" << QStringList();
    // The result itself is valid and would be emitted, so only the status can be what stops it.
    QTest::newRow("status not success")
        << 4 << R"({"status":"fail","result":"[{\"sentence\":\"a\",\"vad_id\":4,\"word_timestamps_eds\":[1]}]"})"
        << QStringList();
    QTest::newRow("status missing") << 4 << R"({"result":"[]"})" << QStringList();
    QTest::newRow("empty message") << 4 << "" << QStringList();
    QTest::newRow("bad JSON") << 4 << "{" << QStringList();
}

void TestZrRawSREngine::parseResult()
{
    QFETCH(int, tracker);
    QFETCH(QString, message);
    QFETCH(QStringList, emitted);

    const auto engine = newEngine(QStringLiteral("en"));
    // Sets the tracker to the row's value whatever ran before. It emits a result of its own, so it
    // must come before the spies are created.
    engine->ParseResult(Success({Sentence("prime", tracker, {1})}));
    QSignalSpy recognized(engine.get(), &ZRASR::QSREngineBase::recognized);
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);
    engine->ParseResult(message);
    QCOMPARE(Emissions(recognized), emitted);
    // Unusable messages are dropped without an error, even the empty one, which QZrSREngine
    // answers with EL_Restart.
    QCOMPARE(errors.size(), 0);
}

QTEST_GUILESS_MAIN(TestZrRawSREngine)
#include "tst_zrrawsrengine.moc"
