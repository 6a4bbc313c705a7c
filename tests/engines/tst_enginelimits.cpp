/*
 * Runs the engines made by CreateEngine() against servers on this machine and checks how they cope
 * with failed handshakes, oversized messages, JSON objects that repeat a member, and limits on the
 * trace file. Before each test init() rebuilds the settings and points the three endpoints at the
 * shared FakeWebSocketServer; a test then overrides single settings before it creates its engine.
 * Outcomes are read from signal spies and, through m_env, from the trace that the engine writes.
 */
#include "EngineTestEnv.h"
#include "FakeWebSocketServer.h"
#include "TestSettings.h"

#include "EngineFactory.h"
#include "EngineTrace.h"
#include "QSREngineBase.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

using ZRASR::QSREngineBase;

namespace {

// Accepts connections on 127.0.0.1 and answers each upgrade request with
// the scripted bytes (nothing at all for an empty script); closes the
// connection afterwards when asked to.
class HandshakeServer : public QObject
{
public:
    HandshakeServer(QByteArray answer, bool closeAfter)
        : m_answer(std::move(answer))
        , m_closeAfter(closeAfter)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The request may arrive in pieces, so the bytes are collected until the blank
                    // line that ends an HTTP header is there. With an empty script the handler
                    // returns without writing, and the client is left with an open, silent
                    // connection.
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n") || m_answer.isEmpty())
                        return;
                    socket->write(m_answer);
                    socket->flush();
                    // disconnectFromHost() still sends what is waiting to be written, so the
                    // client receives the whole answer before the connection ends.
                    if (m_closeAfter)
                        socket->disconnectFromHost();
                });
            }
        });
    }

    // No port is given, so the system picks a free one; port() is meaningful only after this has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    bool m_closeAfter;
    QByteArray m_request;
};

// Creates the engine through the factory but returns it as QSREngineBase, whose signals the tests
// spy on. Returns null if the factory's object is not of that type.
std::unique_ptr<QSREngineBase> NewEngine(const QString &id)
{
    std::unique_ptr<ZRASR::ISREngine> engine = CreateEngine(id, nullptr);
    auto *base = dynamic_cast<QSREngineBase *>(engine.get());
    if (!base)
        return nullptr;
    // Ownership is given up only after the cast has succeeded; on the early return above, the
    // first pointer still deletes the engine.
    engine.release();
    std::unique_ptr<QSREngineBase> out(base);
    out->SetLanguage(QStringLiteral("en"));
    return out;
}

QString EndpointKey(const QString &id)
{
    if (id == QLatin1String("PQASR"))
        return QStringLiteral("engines/pq_endpoint");
    if (id == QLatin1String("ZRRAW"))
        return QStringLiteral("engines/raw_endpoint");
    return QStringLiteral("engines/zr_endpoint");
}

QString Endpoint(const QString &id, quint16 port)
{
    if (id == QLatin1String("PQASR"))
        return QStringLiteral("ws://127.0.0.1:%1/v1/ws_standard?").arg(port);
    if (id == QLatin1String("ZRRAW"))
        return QStringLiteral("ws://127.0.0.1:%1/client/ws/speech").arg(port);
    return QStringLiteral("ws://127.0.0.1:%1/stream_asropenapi?").arg(port);
}

// A file that cannot be opened gives the same empty array as an empty file, so a check for
// emptiness alone does not prove that the file exists.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestEngineLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void failedHandshakeRestarts_data();
    void failedHandshakeRestarts();
    void oversizedMessageEndsTheConnection();
    void duplicateMembersAreIgnored_data();
    void duplicateMembersAreIgnored();
    void traceRotates();
    void traceSummarisesPackets();
    void traceNeverFollowsALink();

private:
    EngineTestEnv m_env;
    // Held by pointer so that init() can replace it between tests.
    std::unique_ptr<TestSettings> m_settings;
    FakeWebSocketServer m_server;
};

void TestEngineLimits::initTestCase()
{
    QVERIFY(m_env.setUp("70123456789abcdef"));
    // Must succeed before the first init(), which writes the server's port into the endpoints.
    QVERIFY(m_server.listen());
}

void TestEngineLimits::init()
{
    // Destroys the old settings before the new ones are built; the assignment alone would
    // construct the new object while the old one still existed.
    m_settings.reset();
    m_settings = std::make_unique<TestSettings>();
    for (const QString id : {"ZRASR", "PQASR", "ZRRAW"})
        m_settings->set(EndpointKey(id), Endpoint(id, m_server.port()));
    m_settings->set(QStringLiteral("engines/zr_app_key"), QStringLiteral("0123456789abcdef"));
    // Short enough for a silent server to be reported well within the 5000 ms that the handshake
    // test waits.
    m_settings->set(QStringLiteral("engines/handshake_timeout_ms"), 500);
}

void TestEngineLimits::cleanupTestCase()
{
    m_settings.reset();
    m_env.tearDown();
}

void TestEngineLimits::failedHandshakeRestarts_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("closeAfter");

    QTest::newRow("never answers") << QByteArray() << false;
    // The connection stays open, so the engine has to notice the failure from the answer and not
    // from a disconnect.
    QTest::newRow("404, connection kept") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                                          << false;
    QTest::newRow("404, connection closed") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                                            << true;
    // The status and headers form a proper upgrade, but the accept value is fixed and not derived
    // from the client's key, so a WebSocket client has to refuse it.
    QTest::newRow("wrong accept key")
        << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n")
        << false;
    QTest::newRow("not HTTP") << QByteArray("hello\r\n\r\n") << false;
}

void TestEngineLimits::failedHandshakeRestarts()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, closeAfter);

    HandshakeServer server(answer, closeAfter);
    QVERIFY(server.listen());
    m_settings->set(QStringLiteral("engines/zr_endpoint"), Endpoint(QStringLiteral("ZRASR"), server.port()));

    const auto engine = NewEngine(QStringLiteral("ZRASR"));
    QSignalSpy errors(engine.get(), &QSREngineBase::error);
    QSignalSpy started(engine.get(), &QSREngineBase::sessionStarted);
    engine->Start();
    QVERIFY(errors.wait(5000));
    // No second report follows, from the socket or the timer.
    QTest::qWait(800);

    // The 800 ms wait is longer than the 500 ms handshake timeout, so a timer left running after
    // the first report would show up here as a second one.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(1).value<ASRErrorLevel>(), EL_Restart);
    QVERIFY2(errors.first().at(0).toString().startsWith(QStringLiteral("WebSocket handshake")),
             qPrintable(errors.first().at(0).toString()));
    QCOMPARE(started.size(), 0);
    // The trace holds exactly one line, the same text that the signal carried.
    QCOMPARE(m_env.traceLines(), QStringList{errors.first().at(0).toString()});
}

void TestEngineLimits::oversizedMessageEndsTheConnection()
{
    m_settings->set(QStringLiteral("engines/max_message_bytes"), 65536);
    const auto engine = StartedEngine(NewEngine(QStringLiteral("ZRASR")));
    QVERIFY(engine);
    QSignalSpy errors(engine.get(), &QSREngineBase::error);
    QSignalSpy recognized(engine.get(), &QSREngineBase::recognized);

    // Valid JSON with a success code, so its size is what sets it apart: 200000 characters of
    // padding are about three times the limit of 65536 bytes.
    const QString huge = QStringLiteral(R"({"errorCode":"0","action":"recognition","pad":"%1"})")
                             .arg(QString(200000, QLatin1Char('x')));
    m_server.sendText(huge);
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.last().at(1).value<ASRErrorLevel>(), EL_Restart);
    QCOMPARE(recognized.size(), 0);
    // The trace stays smaller than the message, so the message was not written to it in full.
    QVERIFY(m_env.traceBytes().size() < 65536);
}

// Each hostile message repeats one member of an object, and the good one has the same shape
// without the repeat. The expected text reads words, start, end and final flag, separated by bars.
void TestEngineLimits::duplicateMembersAreIgnored_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("hostile");
    QTest::addColumn<QString>("good");
    QTest::addColumn<QString>("expected");

    // The good message has bg 7 and ed 8, yet 7 is expected for both times: ed does not show in
    // this engine's emission, while the PQASR row reports its 3 and 4.
    QTest::newRow("ZRASR")
        << "ZRASR"
        << R"({"errorCode":"0","action":"recognition","result":[{"seg_id":1,"st":{"bg":1,"type":0,"ws":[{"w":"a"}]}}],"result":[{"seg_id":1,"st":{"ws":[{"w":"b"}]}}]})"
        << R"({"errorCode":"0","action":"recognition","result":[{"seg_id":9,"st":{"bg":7,"ed":8,"type":0,"ws":[{"w":"ok"}]}}]})"
        << "ok|7|7|true";
    QTest::newRow("PQASR")
        << "PQASR"
        << R"({"code":"10000","action":"recognition","data":{"st":{"ws":[{"w":"a"}]}},"data":{"st":{"ws":[{"w":"b"}]}}})"
        << R"({"code":"10000","action":"recognition","data":{"st":{"bg":3,"ed":4,"type":0,"ws":[{"w":"ok"}]}}})"
        << "ok|3|4|true";
    // The result is a JSON array packed into a string and so is parsed separately. This row
    // repeats a member of the outer object, the next one a member inside the packed array.
    QTest::newRow("ZRRAW, outside")
        << "ZRRAW"
        << R"({"status":"success","result":"[]","result":"[{\"sentence\":\"a\",\"vad_id\":5,\"word_timestamps_eds\":[1]}]"})"
        << R"({"status":"success","result":"[{\"sentence\":\"ok\",\"vad_id\":6,\"word_timestamps_eds\":[2,3]}]"})"
        << "ok|2|2|true";
    QTest::newRow("ZRRAW, inside the result")
        << "ZRRAW"
        << R"({"status":"success","result":"[{\"sentence\":\"a\",\"sentence\":\"b\",\"vad_id\":5,\"word_timestamps_eds\":[1]}]"})"
        << R"({"status":"success","result":"[{\"sentence\":\"ok\",\"vad_id\":7,\"word_timestamps_eds\":[2,3]}]"})"
        << "ok|2|2|true";
}

void TestEngineLimits::duplicateMembersAreIgnored()
{
    QFETCH(QString, id);
    QFETCH(QString, hostile);
    QFETCH(QString, good);
    QFETCH(QString, expected);

    const auto engine = StartedEngine(NewEngine(id));
    QVERIFY(engine);
    QSignalSpy recognized(engine.get(), &QSREngineBase::recognized);
    QSignalSpy errors(engine.get(), &QSREngineBase::error);
    // Messages on one connection keep their order, so a hostile message that was recognized would
    // be emitted before the good one and break the comparison below. No error may come either: the
    // session outlives 200 such messages.
    for (int i = 0; i < 200; ++i)
        m_server.sendText(hostile);
    m_server.sendText(good);
    QVERIFY(recognized.wait(5000));
    QCOMPARE(Emissions(recognized), QStringList{expected});
    QCOMPARE(errors.size(), 0);
}

void TestEngineLimits::traceRotates()
{
    m_settings->set(QStringLiteral("engines/trace_max_bytes"), 4096);
    const auto engine = StartedEngine(NewEngine(QStringLiteral("ZRASR")));
    QVERIFY(engine);
    QSignalSpy errors(engine.get(), &QSREngineBase::error);

    // Each message is 342 bytes, 343 with its newline, so at most 11 fit into 4096 bytes and the
    // 100 messages force the trace to rotate repeatedly.
    const QString flood = QStringLiteral(R"({"errorCode":"0","action":"none","pad":"%1"})")
                              .arg(QString(300, QLatin1Char('x')));
    for (int i = 0; i < 100; ++i)
        m_server.sendText(flood);
    // A marker that the flood does not contain; once it is in the trace, the messages sent before
    // it have been handled too.
    m_server.sendText(QStringLiteral(R"({"errorCode":"0","action":"last"})"));
    QTRY_VERIFY(m_env.traceBytes().contains("\"last\""));

    const QString rotated = QFileInfo(m_env.tracePath()).dir().filePath(ZRASR::EngineTrace::RotatedFileName());
    QVERIFY(QFileInfo(m_env.tracePath()).size() <= 4096);
    QVERIFY(QFileInfo(rotated).size() <= 4096);
    // The rotated file ends with a whole message and its newline, so rotation happens between
    // lines and does not split one.
    QVERIFY(FileBytes(rotated).endsWith(flood.toUtf8() + '\n'));
    QVERIFY(m_env.traceBytes().endsWith("{\"errorCode\":\"0\",\"action\":\"last\"}\n"));
    // Masks out the read bits for group and others; neither may be set on the rotated copy.
    QCOMPARE(QFile::permissions(rotated) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());

    // A new engine starts an empty trace, without the old copy.
    const auto next = NewEngine(QStringLiteral("ZRASR"));
    // Creating the engine is enough to empty the trace: Start() is not called, and the previous
    // engine still exists.
    QCOMPARE(m_env.traceBytes(), QByteArray());
    QVERIFY(!QFile::exists(rotated));
}

void TestEngineLimits::traceSummarisesPackets()
{
    // An interval of one hour cannot run out during the test, so the summaries checked here are
    // caused by another line or by the engine's destruction.
    m_settings->set(QStringLiteral("engines/trace_packet_summary_ms"), 3600000);
    auto engine = StartedEngine(NewEngine(QStringLiteral("ZRASR")));
    QVERIFY(engine);

    const QByteArray packet(6400, 'p');
    for (int i = 0; i < 50; ++i)
        engine->SendAudio(packet.constData(), packet.size(), i == 0);
    // The first packet is written at once; the other 49 are only counted and have left no line
    // yet.
    QCOMPARE(m_env.traceLines(), QStringList{QStringLiteral("send audio success")});

    // Any other line first writes how many packets went out meanwhile.
    const QString message = QStringLiteral(R"({"errorCode":"0","action":"none"})");
    m_server.sendText(message);
    QTRY_COMPARE(m_env.traceLines().size(), 3);
    QCOMPARE(m_env.traceLines(), (QStringList{QStringLiteral("send audio success"),
                                              QStringLiteral("send audio success (49 packets)"), message}));

    // The count starts again after a summary, so destroying the engine must write 7 and not 56.
    for (int i = 0; i < 7; ++i)
        engine->SendAudio(packet.constData(), packet.size(), false);
    engine.reset();
    QCOMPARE(m_env.traceLines().last(), QStringLiteral("send audio success (7 packets)"));
}

void TestEngineLimits::traceNeverFollowsALink()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("precious"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("precious\n");
    file.close();
    // Makes the target readable for others, so that a change of permissions made through the link
    // would be noticed below.
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The link needs the trace's name, and QFile::link() does not replace an existing file.
    QFile::remove(m_env.tracePath());
    QVERIFY(QFile::link(target, m_env.tracePath()));

    // Besides hiding the warning, this makes the test fail if the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("log\\.txt cannot be opened")));
    {
        // The inner block destroys the engine before the checks, so opening, sending and closing
        // have all had their chance to touch the target.
        const auto engine = NewEngine(QStringLiteral("ZRASR"));
        const QByteArray packet(6400, 'p');
        engine->SendAudio(packet.constData(), packet.size(), false);
    }
    QCOMPARE(FileBytes(target), QByteArray("precious\n"));
    QVERIFY(QFile::permissions(target) & QFileDevice::ReadOther);
    QVERIFY(QFileInfo(m_env.tracePath()).isSymLink());
    QFile::remove(m_env.tracePath());
}

QTEST_GUILESS_MAIN(TestEngineLimits)
#include "tst_enginelimits.moc"
