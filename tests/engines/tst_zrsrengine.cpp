/*
 * Tests QZrSREngine from the signed connection URL, through the audio packets it sends, to the
 * results and errors it emits. Parsing is tested by calling ParseResult() directly, and the
 * connection through a local WebSocket server that records URLs and messages. Time and salt come
 * from fixed sources, so the signature can be computed again here. The id of the last segment
 * outlives a single engine: the first test relies on its starting value, and parseResult() sets it
 * with primeSegment() before each row.
 */
#include "EngineTestEnv.h"
#include "FakeWebSocketServer.h"
#include "TestSettings.h"

#include "QZrSREngine.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString kAppKey = QStringLiteral("0123456789abcdef");
const QString kAppSecret = QStringLiteral("Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2Jh1Gf0Ed");
// The braces must be percent-encoded in a query, which lets signedUrl() see how often the salt was
// encoded.
const QString kSalt = QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}");
constexpr qint64 kTime = 1700000000;

// words is inserted as raw JSON, so a row can also pass something that is not an array. It is
// filled in last, so a percent sign followed by a digit inside it would not be replaced.
QString Recognition(int segId, int type, int bg, int ed, const QString &words)
{
    return QStringLiteral(R"({"errorCode":"0","action":"recognition","result":[{"seg_id":%1,"st":{"type":%2,"bg":%3,"ed":%4,"ws":%5}}]})")
        .arg(segId)
        .arg(type)
        .arg(bg)
        .arg(ed)
        .arg(words);
}

} // namespace

class TestZrSREngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Runs first: the segment tracker starts at 0 with the process.
    void firstSegmentOfProcessIsNotNew();
    void signedUrl_data();
    void signedUrl();
    void newSaltAndTimeForEveryUrl();
    void packetsAndEnd();
    void parseResult_data();
    void parseResult();
    void serviceErrors_data();
    void serviceErrors();
    void emptyMessageRestarts();
    void messagesOverTheSocketAreTraced();

private:
    std::unique_ptr<ZRASR::QZrSREngine> newEngine(const QString &language);
    std::unique_ptr<ZRASR::QZrSREngine> connectedEngine(const QString &language);
    // Sets the process-wide segment tracker to segId.
    void primeSegment(ZRASR::QZrSREngine *engine, int segId);

    EngineTestEnv m_env;
    TestSettings m_settings;
    FakeWebSocketServer m_server;
};

void TestZrSREngine::initTestCase()
{
    QVERIFY(m_env.setUp("30123456789abcdef"));
    QVERIFY(m_server.listen());
    // The question mark belongs to the endpoint, because the engine appends its parameters
    // directly after it.
    m_settings.set(QStringLiteral("engines/zr_endpoint"),
                   m_server.url(QStringLiteral("/stream_asropenapi?")).toString());
    m_settings.set(QStringLiteral("engines/zr_app_key"), kAppKey);
    m_settings.set(QStringLiteral("engines/zr_app_secret"), kAppSecret);
}

void TestZrSREngine::cleanupTestCase()
{
    m_env.tearDown();
}

std::unique_ptr<ZRASR::QZrSREngine> TestZrSREngine::newEngine(const QString &language)
{
    auto engine = std::make_unique<ZRASR::QZrSREngine>();
    engine->SetLanguage(language);
    // Both sources have to be set before the engine starts, because the URL with its salt, time
    // and signature is built for the connection.
    engine->SetTimeSource([] { return kTime; });
    engine->SetSaltSource([] { return kSalt; });
    return engine;
}

std::unique_ptr<ZRASR::QZrSREngine> TestZrSREngine::connectedEngine(const QString &language)
{
    return StartedEngine(newEngine(language));
}

void TestZrSREngine::primeSegment(ZRASR::QZrSREngine *engine, int segId)
{
    // The dummy result is emitted like a real one, so call this before creating a spy.
    engine->ParseResult(Recognition(segId, 0, 0, 0, QStringLiteral(R"([{"w":"prime"}])")));
}

void TestZrSREngine::firstSegmentOfProcessIsNotNew()
{
    const auto engine = newEngine(QStringLiteral("en"));
    QSignalSpy recognized(engine.get(), &ZRASR::QSREngineBase::recognized);
    // Segment 0 equals the tracker's starting value, so it is not new and the end is ed, 880.
    // After a test with another segment it would be "Hi|120|120|true".
    engine->ParseResult(Recognition(0, 0, 120, 880, QStringLiteral(R"([{"w":"Hi"}])")));
    QCOMPARE(Emissions(recognized), QStringList{QStringLiteral("Hi|120|880|false")});
}

void TestZrSREngine::signedUrl_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("deviceId");

    QTest::newRow("en") << "en" << QByteArray("30123456789abcdef");
    QTest::newRow("zh-CHS") << "zh-CHS" << QByteArray("30123456789abcdef");
    // Pasted in unencoded, this id would end the userid parameter and add a second sign and an x.
    // signedUrl() expects the usual list of keys and the id back in one piece.
    QTest::newRow("tampered device id") << "en" << QByteArray("3abc&sign=0&x={y} z");
}

void TestZrSREngine::signedUrl()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, deviceId);

    QVERIFY(EngineTestEnv::setDeviceId(deviceId));
    const auto engine = connectedEngine(language);
    // The URL has been built by now, so the usual id is restored before any of the checks below
    // can return.
    QVERIFY(EngineTestEnv::setDeviceId("30123456789abcdef"));
    QVERIFY(engine);

    const QUrl url = m_server.connectionUrls().last();
    QCOMPARE(url.path(), QStringLiteral("/stream_asropenapi"));
    // Kept encoded so that the two layers can be taken off one by one: a brace of the salt is %7B
    // in the inner query and %257B in the outer one.
    const QString query = url.query(QUrl::FullyEncoded);
    // The salt is encoded twice: once as a value, once with the whole query.
    QVERIFY2(query.contains(QStringLiteral("%257B1b4e28ba-2fa1-11d2-883f-0016d3cca427%257D")), qPrintable(query));

    // The & signs of the inner query are encoded, so splitting here finds only the two outer
    // parameters.
    const QStringList outer = query.split(QLatin1Char('&'));
    QCOMPARE(outer.size(), 2);
    QVERIFY(outer.at(0).startsWith(QStringLiteral("s=")));
    QCOMPARE(outer.at(1), QStringLiteral("et=2"));

    // Skips "s=" and removes the outer encoding; the values inside are still encoded once.
    const QString inner = QUrl::fromPercentEncoding(outer.at(0).mid(2).toLatin1());
    QStringList keys;
    QHash<QString, QString> values;
    for (const QString &item : inner.split(QLatin1Char('&'))) {
        // Requires a name in front of the first equals sign, so an item without one, or with an
        // empty name, fails.
        const int eq = item.indexOf(QLatin1Char('='));
        QVERIFY2(eq > 0, qPrintable(item));
        keys << item.left(eq);
        // Decoded only after the split, so that an & inside a value, as in the tampered device id,
        // does not break it apart.
        values.insert(item.left(eq), QUrl::fromPercentEncoding(item.mid(eq + 1).toLatin1()));
    }
    QCOMPARE(keys, (QStringList{"rate", "channel", "format", "langType", "appKey", "salt", "curtime", "version",
                                "sdkVersion", "signType", "userid", "osType", "sign"}));
    QCOMPARE(values.value("rate"), QStringLiteral("16000"));
    QCOMPARE(values.value("channel"), QStringLiteral("1"));
    QCOMPARE(values.value("format"), QStringLiteral("wav"));
    // Sent unchanged, so zh-CHS stays zh-CHS, whereas QZrRawSREngine shortens it to "zh".
    QCOMPARE(values.value("langType"), language);
    QCOMPARE(values.value("appKey"), kAppKey);
    QCOMPARE(values.value("salt"), kSalt);
    QCOMPARE(values.value("curtime"), QStringLiteral("1700000000"));
    QCOMPARE(values.value("version"), QStringLiteral("v1"));
    QCOMPARE(values.value("sdkVersion"), QStringLiteral("v1"));
    QCOMPARE(values.value("signType"), QStringLiteral("v4"));
    QCOMPARE(values.value("userid"), QString::fromUtf8(deviceId));
    QCOMPARE(values.value("osType"), QStringLiteral("windows"));

    // The signature is the SHA-256 of key, salt, time and secret in this order, with the salt
    // taken unencoded, braces included.
    const QByteArray signInput = (kAppKey + kSalt + QStringLiteral("1700000000") + kAppSecret).toUtf8();
    const QByteArray sign = QCryptographicHash::hash(signInput, QCryptographicHash::Sha256).toHex();
    QCOMPARE(values.value("sign"), QString::fromLatin1(sign));
    QVERIFY(!query.contains(kAppSecret));
}

void TestZrSREngine::newSaltAndTimeForEveryUrl()
{
    // Created without newEngine(), so the engine uses its own time and salt. Both calls may fall
    // into the same second, and then only the salt can make the URLs differ.
    ZRASR::QZrSREngine engine;
    const QString first = engine.GetUrl();
    const QString second = engine.GetUrl();
    QVERIFY(first != second);
    // After one round of encoding, the inner query's "rate=16000" reads "rate%3D16000".
    QVERIFY(first.startsWith(m_server.url(QStringLiteral("/stream_asropenapi?s=rate%3D16000")).toString()));
}

void TestZrSREngine::packetsAndEnd()
{
    const auto engine = connectedEngine(QStringLiteral("en"));
    QVERIFY(engine);
    QCOMPARE(engine->GetPacketSize(), 6400);
    // The engine only reports that a WAV header is needed. SendAudio() does not add one, since the
    // first packet arrives unchanged below.
    QVERIFY(engine->NeedWavHeader());

    QList<QByteArray> packets;
    // A different fill for each packet makes a swapped or repeated one visible.
    for (char fill : {'a', 'b', 'c'})
        packets << QByteArray(6400, fill);
    for (int i = 0; i < packets.size(); ++i)
        QVERIFY(engine->SendAudio(packets.at(i).constData(), packets.at(i).size(), i == 0));
    QVERIFY(engine->SendEnd());

    // Three packets and the end message: no language message comes first here, because the
    // language is in the URL.
    QTRY_COMPARE(LatestClientMessages(m_server).size(), 4);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(LatestClientMessages(m_server).at(i).binary);
        QCOMPARE(LatestClientMessages(m_server).at(i).data, packets.at(i));
    }
    QVERIFY(!LatestClientMessages(m_server).at(3).binary);
    QCOMPARE(LatestClientMessages(m_server).at(3).data, QByteArray(R"({"end":"true"})"));
    QCOMPARE(LatestClientMessages(m_server).at(3).data.size(), 14);
    // Each audio packet leaves one trace line, and the end message leaves none.
    QCOMPARE(m_env.traceLines(), QStringList(QList<QString>{"send audio success", "send audio success",
                                                            "send audio success"}));
}

// A segment whose id differs from the tracker is new and gets bg as its end, otherwise ed. The
// flag depends on the language: for "en" it marks a new segment, for "zh-CHS" a final result,
// which is type 0.
void TestZrSREngine::parseResult_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("tracker");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("emitted");

    // The word texts are joined as they are; the space comes from " world" itself.
    const QString hello = QStringLiteral(R"([{"w":"Hello"},{"w":" world"}])");
    QTest::newRow("en, same segment: end is ed")
        << "en" << 3 << Recognition(3, 0, 100, 900, hello) << QStringList{"Hello world|100|900|false"};
    // Segment 4 follows the tracked 3, so the end is bg, 1000, and not 1500. The type 1 has no
    // influence on the flag in English.
    QTest::newRow("en, new segment: end is bg")
        << "en" << 3 << Recognition(4, 1, 1000, 1500, hello) << QStringList{"Hello world|1000|1000|true"};
    // The segment is the tracked one, so the end is ed, 20; the flag is true only because of type
    // 0.
    QTest::newRow("zh, final result") << "zh-CHS" << 4 << Recognition(4, 0, 10, 20, hello)
                                      << QStringList{"Hello world|10|20|true"};
    QTest::newRow("zh, partial result") << "zh-CHS" << 4 << Recognition(4, 1, 10, 20, hello)
                                        << QStringList{"Hello world|10|20|false"};
    // Both rules at once: the new segment sets the end to bg, 30, and type 2 keeps the flag false.
    QTest::newRow("zh, partial in new segment") << "zh-CHS" << 4 << Recognition(5, 2, 30, 40, hello)
                                                << QStringList{"Hello world|30|30|false"};
    // Segment 6 is the tracked one and gives 1|2. Segment 7 is new, so its end is bg, 3, and its
    // flag true.
    QTest::newRow("two results, the second new")
        << "en" << 6
        << R"({"errorCode":"0","action":"recognition","result":[{"seg_id":6,"st":{"bg":1,"ed":2,"ws":[{"w":"a"}]}},{"seg_id":7,"st":{"bg":3,"ed":4,"ws":[{"w":"b"}]}}]})"
        << QStringList{"a|1|2|false", "b|3|3|true"};
    // A missing type reads as 0 and therefore counts as final.
    QTest::newRow("missing type is final; missing times are 0")
        << "zh-CHS" << 8 << R"({"errorCode":"0","action":"recognition","result":[{"seg_id":8,"st":{"ws":[{"w":"x"}]}}]})"
        << QStringList{"x|0|0|true"};
    // Numbers given as strings are not converted.
    QTest::newRow("times as strings are 0")
        << "en" << 8
        << R"({"errorCode":"0","action":"recognition","result":[{"seg_id":8,"st":{"bg":"5","ed":"9","ws":[{"w":"x"}]}}]})"
        << QStringList{"x|0|0|false"};
    QTest::newRow("words that are not objects or not strings add nothing")
        << "en" << 8 << Recognition(8, 0, 1, 2, QStringLiteral(R"(["a",{"w":5},{"w":"b"},{"x":"c"},{"w":"d"}])"))
        << QStringList{"bd|1|2|false"};
    // The string "8" counts as a missing id too, so only the third element is emitted.
    QTest::newRow("missing seg_id skips only that element")
        << "en" << 8
        << R"({"errorCode":"0","action":"recognition","result":[{"st":{"ws":[{"w":"a"}]}},{"seg_id":"8","st":{"ws":[{"w":"b"}]}},{"seg_id":8,"st":{"ws":[{"w":"c"}]}}]})"
        << QStringList{"c|0|0|false"};
    QTest::newRow("negative seg_id skipped")
        << "en" << 8 << Recognition(-2, 0, 1, 2, hello) << QStringList();
    // The check is on the joined text, so a list of words that are all empty emits nothing.
    QTest::newRow("empty word texts emit nothing")
        << "en" << 8 << Recognition(8, 0, 1, 2, QStringLiteral(R"([{"w":""},{"w":""}])")) << QStringList();
    QTest::newRow("no words") << "en" << 8 << Recognition(8, 0, 1, 2, QStringLiteral("[]")) << QStringList();
    QTest::newRow("words not an array") << "en" << 8 << Recognition(8, 0, 1, 2, QStringLiteral(R"({"w":"a"})"))
                                        << QStringList();
    QTest::newRow("result elements that are not objects")
        << "en" << 8
        << R"({"errorCode":"0","action":"recognition","result":[1,"x",null,{"seg_id":8,"st":{"ws":[{"w":"ok"}]}}]})"
        << QStringList{"ok|0|0|false"};
    QTest::newRow("result not an array")
        << "en" << 8 << R"({"errorCode":"0","action":"recognition","result":{"seg_id":8}})" << QStringList();
    QTest::newRow("action started") << "en" << 8 << R"({"errorCode":"0","action":"started","result":[]})"
                                    << QStringList();
    // The result is well formed, but without the recognition action it is not looked at.
    QTest::newRow("action missing")
        << "en" << 8 << R"({"errorCode":"0","result":[{"seg_id":8,"st":{"ws":[{"w":"a"}]}}]})" << QStringList();
    QTest::newRow("bad JSON") << "en" << 8 << R"({"errorCode":"0",)" << QStringList();
    QTest::newRow("array document") << "en" << 8 << R"([{"errorCode":"0"}])" << QStringList();
}

void TestZrSREngine::parseResult()
{
    QFETCH(QString, language);
    QFETCH(int, tracker);
    QFETCH(QString, message);
    QFETCH(QStringList, emitted);

    const auto engine = newEngine(language);
    // Must run before the spies exist, or the dummy result would be counted as the row's own.
    primeSegment(engine.get(), tracker);
    QSignalSpy recognized(engine.get(), &ZRASR::QSREngineBase::recognized);
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);
    engine->ParseResult(message);
    QCOMPARE(Emissions(recognized), emitted);
    // Even JSON that cannot be read is dropped without an error; the error signal is tested in
    // serviceErrors().
    QCOMPARE(errors.size(), 0);
}

void TestZrSREngine::serviceErrors_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");

    QTest::newRow("108") << R"({"errorCode":"108","action":"recognition"})" << "连接服务失败：108, appKey无效!" << 1;
    QTest::newRow("304") << R"({"errorCode":"304"})" << "连接服务失败：304, 会话闲置太久超时!" << 2;
    // A number without a known text still raises an error, with an empty text and level 1. The
    // rows below show level 0 for codes that cannot be read as a number in a string.
    QTest::newRow("unlisted number") << R"({"errorCode":"999"})" << "" << 1;
    QTest::newRow("not a number") << R"({"errorCode":"x1"})" << "" << 0;
    // The number 0 is not the string "0" that stands for success, so the message counts as an
    // error and its valid result is not emitted.
    QTest::newRow("number instead of string")
        << R"({"errorCode":0,"action":"recognition","result":[{"seg_id":1,"st":{"ws":[{"w":"a"}]}}]})" << "" << 0;
    QTest::newRow("missing errorCode") << R"({"action":"recognition"})" << "" << 0;
}

void TestZrSREngine::serviceErrors()
{
    QFETCH(QString, message);
    QFETCH(QString, text);
    QFETCH(int, level);

    const auto engine = newEngine(QStringLiteral("en"));
    QSignalSpy recognized(engine.get(), &ZRASR::QSREngineBase::recognized);
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);
    engine->ParseResult(message);
    QCOMPARE(recognized.size(), 0);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toString(), text);
    QCOMPARE(int(errors.first().at(1).value<ASRErrorLevel>()), level);
    // The error text goes to the trace as well, even when it is empty. The message itself is not
    // traced here, because it did not arrive over the socket.
    QCOMPARE(m_env.traceLines(), QStringList{text});
}

void TestZrSREngine::emptyMessageRestarts()
{
    const auto engine = newEngine(QStringLiteral("en"));
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);
    // An empty message is not ignored like broken JSON but asks for a restart, with "end" as its
    // text.
    engine->ParseResult(QString());
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("end"));
    QCOMPARE(errors.first().at(1).value<ASRErrorLevel>(), EL_Restart);
}

void TestZrSREngine::messagesOverTheSocketAreTraced()
{
    const auto engine = connectedEngine(QStringLiteral("en"));
    QVERIFY(engine);
    QSignalSpy recognized(engine.get(), &ZRASR::QSREngineBase::recognized);
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);

    const QByteArray packet(6400, 'p');
    engine->SendAudio(packet.constData(), packet.size(), false);
    const QString result = Recognition(21, 0, 5, 6, QStringLiteral(R"([{"w":"你好"}])"));
    m_server.sendText(result);
    QVERIFY(recognized.wait(5000));
    // No other test here uses segment 21, so it is new in any order of tests: the end is bg, 5,
    // and not 6, and the flag is true.
    QCOMPARE(Emissions(recognized), QStringList{"你好|5|5|true"});

    const QString failure = QStringLiteral(R"({"errorCode":"9301"})");
    m_server.sendText(failure);
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.last().at(0).toString(), QStringLiteral("连接服务失败：9301, ASR识别失败!"));
    QCOMPARE(errors.last().at(1).value<ASRErrorLevel>(), EL_Restart);

    // Messages from the socket are traced as received, and the text of an error follows the
    // message that caused it.
    QCOMPARE(m_env.traceLines(), (QStringList{"send audio success", result, failure,
                                              QStringLiteral("连接服务失败：9301, ASR识别失败!")}));
    // Searches the raw bytes of the trace, which must contain neither the key, nor the secret, nor
    // the server's address.
    const QByteArray trace = m_env.traceBytes();
    for (const QString &secret : {kAppKey, kAppSecret, QStringLiteral("127.0.0.1")})
        QVERIFY2(!trace.contains(secret.toUtf8()), qPrintable(secret));
}

QTEST_GUILESS_MAIN(TestZrSREngine)
#include "tst_zrsrengine.moc"
