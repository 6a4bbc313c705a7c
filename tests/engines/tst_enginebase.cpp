/*
 * Drives engines against a local WebSocket server and checks the contract they share: which class
 * the factory picks, how error codes become text and level, what is signalled and what is written
 * to the trace. The settings made in initTestCase point each engine at that server, so they have
 * to be in place before an engine connects. Tests build an engine with newEngine, or with
 * connectedEngine when they need a live session. Server, settings and trace file are shared by all
 * tests, and a new engine empties the trace, so trace checks depend on when the last engine was
 * built.
 */
#include "EngineTestEnv.h"
#include "FakeWebSocketServer.h"
#include "TestSettings.h"

#include "EngineFactory.h"
#include "QSREngineBase.h"
#include "QZrSREngine.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>

#include <memory>

// Receives the engine's signals the way the main window does: connected by
// signature string, queued.
class SignatureReceiver : public QObject
{
    Q_OBJECT

public:
    QList<QPair<QString, ASRErrorLevel>> errors;
    int started = 0;

public slots:
    // Queued, so this runs from the event loop and not inside the engine's emit. The parameter
    // types must match the SLOT() string used to connect.
    void OnError(QString message, ASRErrorLevel level) { errors.append({message, level}); }
    void OnSessionStarted() { ++started; }
};

class TestEngineBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void factory_data();
    void factory();
    void asrErrorMessage_data();
    void asrErrorMessage();
    void netErrorMessage_data();
    void netErrorMessage();
    void queuedSignalsBySignature();
    void sessionNotices();
    void failuresAreReported();
    void serverClosingRestarts();
    void refusedConnectionIsFatal();
    void traceSharedByEngines();
    void traceReadableByOwnerOnly();
    void destructionSendsEndAndCloses();
    void destructionBeforeConnecting();

private:
    // Kept out of the slots section, since Qt Test would run a private slot as a test.
    std::unique_ptr<ZRASR::QSREngineBase> newEngine();
    std::unique_ptr<ZRASR::QSREngineBase> connectedEngine();

    EngineTestEnv m_env;
    TestSettings m_settings;
    // One server serves the whole run, so it may still hold connections of earlier tests;
    // LatestClientMessages picks out the newest.
    FakeWebSocketServer m_server;
};

void TestEngineBase::initTestCase()
{
    QVERIFY(m_env.setUp("70123456789abcdef"));
    // Listening comes before url(), whose result has to carry the port the server really got.
    QVERIFY(m_server.listen());
    m_settings.set(QStringLiteral("engines/zr_endpoint"),
                   m_server.url(QStringLiteral("/stream_asropenapi?")).toString());
    m_settings.set(QStringLiteral("engines/zr_app_key"), QStringLiteral("0123456789abcdef"));
    m_settings.set(QStringLiteral("engines/zr_app_secret"), QStringLiteral("s3cr3ts3cr3ts3cr3ts3cr3ts3cr3tAB"));
}

void TestEngineBase::cleanupTestCase()
{
    m_env.tearDown();
}

// Returns an engine that is not started: it has no connection, and sending audio through it fails.
std::unique_ptr<ZRASR::QSREngineBase> TestEngineBase::newEngine()
{
    std::unique_ptr<ZRASR::QSREngineBase> engine(new ZRASR::QZrSREngine);
    engine->SetLanguage(QStringLiteral("en"));
    return engine;
}

// Null when no session starts within the wait of StartedEngine, so callers check it before use.
std::unique_ptr<ZRASR::QSREngineBase> TestEngineBase::connectedEngine()
{
    return StartedEngine(newEngine());
}

// Ids are matched exactly, case included: "PQASR" gives QPqSREngine with packets of 1280, while
// "pqasr", an empty id or an unknown word falls back to QZrSREngine with 6400.
void TestEngineBase::factory_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("packetSize");
    QTest::addColumn<bool>("wavHeader");

    QTest::newRow("ZRASR") << "ZRASR" << "ZRASR::QZrSREngine" << 6400 << true;
    QTest::newRow("PQASR") << "PQASR" << "ZRASR::QPqSREngine" << 1280 << true;
    QTest::newRow("ZRRAW") << "ZRRAW" << "ZRASR::QZrRawSREngine" << 6400 << true;
    QTest::newRow("OFFLINE") << "OFFLINE" << "ZRASR::QOfflineSREngine" << 6400 << false;
    QTest::newRow("empty") << "" << "ZRASR::QZrSREngine" << 6400 << true;
    QTest::newRow("lower case") << "pqasr" << "ZRASR::QZrSREngine" << 6400 << true;
    QTest::newRow("offline in lower case") << "offline" << "ZRASR::QZrSREngine" << 6400 << true;
    QTest::newRow("other word") << "GOOGLE" << "ZRASR::QZrSREngine" << 6400 << true;
}

void TestEngineBase::factory()
{
    QFETCH(QString, id);
    QFETCH(QString, className);
    QFETCH(int, packetSize);

    // Declared before the engine, so it is destroyed after it and doesn't delete a child the
    // unique_ptr still owns.
    QObject parent;
    std::unique_ptr<ZRASR::ISREngine> engine = CreateEngine(id, &parent);
    QVERIFY(engine);
    // ISREngine is not used as a QObject here, so the cast crosses over to the engine's QObject
    // side to reach its meta-object and parent.
    auto *object = dynamic_cast<QObject *>(engine.get());
    QVERIFY(object);
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    QCOMPARE(object->parent(), &parent);
    // The interface must be known to Qt's meta-object system by this name. The expected address is
    // that of the ISREngine part, which can differ from the address of the QObject.
    QCOMPARE(object->qt_metacast("ISREngine"), static_cast<void *>(engine.get()));
    QCOMPARE(engine->GetPacketSize(), packetSize);
    QTEST(engine->NeedWavHeader(), "wavHeader");
}

void TestEngineBase::asrErrorMessage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");

    // Text that is not a number gives level 0 and no message. A number missing from the table, 0
    // included, also gives no message but level 1.
    QTest::newRow("empty") << "" << "" << 0;
    QTest::newRow("letters") << "abc" << "" << 0;
    QTest::newRow("unlisted 999") << "999" << "" << 1;
    QTest::newRow("unlisted 0") << "0" << "" << 1;
    QTest::newRow("101") << "101" << "连接服务失败：101, 缺少必填的参数!" << 1;
    QTest::newRow("108") << "108" << "连接服务失败：108, appKey无效!" << 1;
    QTest::newRow("201") << "201" << "连接服务失败：201, 解密失败，可能为DES,BASE64,URLDecode的错误!" << 2;
    QTest::newRow("207") << "207" << "连接服务失败：207, 重放请求！" << 2;
    QTest::newRow("401") << "401" << "连接服务失败：401, 账户已经欠费停止!" << 2;
    QTest::newRow("9005") << "9005" << "连接服务失败：9005, 不支持的语音识别 Language类型!" << 1;
    QTest::newRow("9411") << "9411" << "连接服务失败：9411, 访问频率受限（超过最大调用次数）" << 2;
    QTest::newRow("9412") << "9412" << "连接服务失败：9412, 超过最大处理语音长度" << 2;
}

void TestEngineBase::asrErrorMessage()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(int, level);

    const auto engine = newEngine();
    const QPair<QString, ASRErrorLevel> message = engine->GetASRErrorMsg(code);
    QCOMPARE(message.first, text);
    QCOMPARE(int(message.second), level);
}

void TestEngineBase::netErrorMessage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");

    // The codes are values of QAbstractSocket::SocketError. An error without a text of its own
    // still gets a level: 8 gives an empty string and level 1.
    QTest::newRow("unknown -1") << -1 << "发生了错误！" << 2;
    QTest::newRow("refused 0") << 0 << "服务器拒绝连接或者连接超时!" << 1;
    QTest::newRow("remote closed 1") << 1 << "远程服务器关闭了连接!" << 2;
    QTest::newRow("access 3") << 3 << "Socket操作失败，可能是缺少相关权限!" << 1;
    QTest::newRow("resource 4") << 4 << "本地socket资源耗尽" << 1;
    QTest::newRow("address in use 8") << 8 << "" << 1;
    QTest::newRow("unsupported 10") << 10 << "" << 1;
    QTest::newRow("operation 19") << 19 << "Socket操作失败, 可能socket处理异常状态中！" << 1;
    QTest::newRow("21") << 21 << "" << 1;
    QTest::newRow("temporary 22") << 22 << "临时错误！" << 2;
    // No enumerator has this value; the lookup must still end in the default of empty text and
    // level 1.
    QTest::newRow("not an enumerator 30") << 30 << "" << 1;
}

void TestEngineBase::netErrorMessage()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, level);

    const auto engine = newEngine();
    // The cast lets the table hold plain numbers, including one outside the enumeration.
    const QPair<QString, ASRErrorLevel> message = engine->GetNetErrorMsg(QAbstractSocket::SocketError(code));
    QCOMPARE(message.first, text);
    QCOMPARE(int(message.second), level);
}

void TestEngineBase::queuedSignalsBySignature()
{
    const auto engine = newEngine();
    // A queued connection made by signature string copies its arguments through the meta-type
    // system. Without a registered ASRErrorLevel, the connect below would fail at run time.
    QVERIFY(QMetaType::type("ASRErrorLevel") != QMetaType::UnknownType);

    SignatureReceiver receiver;
    QVERIFY(QObject::connect(engine.get(), SIGNAL(error(QString, ASRErrorLevel)), &receiver,
                             SLOT(OnError(QString, ASRErrorLevel)), Qt::QueuedConnection));
    QVERIFY(QObject::connect(engine.get(), SIGNAL(sessionStarted()), &receiver, SLOT(OnSessionStarted()),
                             Qt::QueuedConnection));
    // connect() by string finds a signal by its normalized signature, so a changed parameter type
    // would still compile and only break here.
    QVERIFY(engine->metaObject()->indexOfSignal("recognized(QString,int,int,bool)") >= 0);

    const QByteArray packet(6400, '\0');
    // The engine isn't started, so the packet can't go out, yet the first-block notice is emitted.
    // The failed send itself adds no second error.
    engine->SendAudio(packet.constData(), packet.size(), true);
    // Nothing has arrived yet because the event loop hasn't run since the emit; QTRY_COMPARE runs
    // it.
    QVERIFY(receiver.errors.isEmpty());
    QTRY_COMPARE(receiver.errors.size(), 1);
    QCOMPARE(receiver.errors.first().first, QStringLiteral("send first block"));
    QCOMPARE(receiver.errors.first().second, EL_Info);
}

void TestEngineBase::sessionNotices()
{
    const auto engine = newEngine();
    // Both spies are attached before Start(), so no signal of the connecting phase is missed.
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);
    QSignalSpy started(engine.get(), &ZRASR::QSREngineBase::sessionStarted);
    QVERIFY(engine->Start());
    QVERIFY(started.wait(5000));

    // Notices travel through error() too, with level EL_Info; by the time the session is reported,
    // the connect notice is the single one.
    QCOMPARE(errors.size(), 1);
    const QString notice = errors.first().at(0).toString();
    QVERIFY2(notice.startsWith(QStringLiteral("Connect success: ws://127.0.0.1:")), qPrintable(notice));
    QCOMPARE(errors.first().at(1).value<ASRErrorLevel>(), EL_Info);

    errors.clear();
    const QByteArray packet(6400, 'a');
    // Only the packet whose last argument is true brings a notice: three packets sent, one "send
    // first block".
    QVERIFY(engine->SendAudio(packet.constData(), packet.size(), true));
    QVERIFY(engine->SendAudio(packet.constData(), packet.size(), false));
    QVERIFY(engine->SendAudio(packet.constData(), packet.size(), false));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("send first block"));
}

void TestEngineBase::failuresAreReported()
{
    // The base has no address: nothing can begin.
    ZRASR::QSREngineBase bare;
    QVERIFY(!bare.Start());

    // A packet that cannot go out is not reported as sent.
    const auto engine = newEngine();
    const QByteArray packet(6400, 'a');
    QVERIFY(!engine->SendAudio(packet.constData(), packet.size(), false));
    QVERIFY(!engine->SendAudio(nullptr, 10, false));
}

void TestEngineBase::serverClosingRestarts()
{
    auto engine = connectedEngine();
    QVERIFY(engine);
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);
    m_server.closeClients();
    QVERIFY(errors.wait(5000));

    const QString text = errors.first().at(0).toString();
    QCOMPARE(errors.first().at(1).value<ASRErrorLevel>(), EL_Restart);
    // Either text may come, depending on the socket error reported for the close. They are the
    // texts of codes 1 and -1 in netErrorMessage_data, which share level 2.
    QVERIFY2(text == QStringLiteral("远程服务器关闭了连接!") || text == QStringLiteral("发生了错误！"),
             qPrintable(text));
    // Only the last line is compared, as the session may have written others before the close.
    QCOMPARE(m_env.traceLines().last(), text);
}

void TestEngineBase::refusedConnectionIsFatal()
{
    // Listening for a moment yields a port that was just free; once closed, a connection to it is
    // refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    m_settings.set(QStringLiteral("engines/zr_endpoint"),
                   QStringLiteral("ws://127.0.0.1:%1/stream_asropenapi?").arg(port));

    const auto engine = newEngine();
    QSignalSpy errors(engine.get(), &ZRASR::QSREngineBase::error);
    QSignalSpy started(engine.get(), &ZRASR::QSREngineBase::sessionStarted);
    engine->Start();
    QVERIFY(errors.wait(5000));
    // Later tests connect through the same setting, so it goes back to the running server.
    m_settings.set(QStringLiteral("engines/zr_endpoint"),
                   m_server.url(QStringLiteral("/stream_asropenapi?")).toString());

    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("服务器拒绝连接或者连接超时!"));
    QCOMPARE(errors.first().at(1).value<ASRErrorLevel>(), EL_Fatal);
    QCOMPARE(started.size(), 0);
    // Exactly one line: building the engine emptied the trace, and the failure is written once.
    QCOMPARE(m_env.traceLines(), QStringList{QStringLiteral("服务器拒绝连接或者连接超时!")});
}

void TestEngineBase::traceSharedByEngines()
{
    const QByteArray packet(6400, 'a');
    auto first = newEngine();
    // Without a connection each send fails and leaves one line, which makes the trace easy to
    // predict.
    first->SendAudio(packet.constData(), packet.size(), false);
    first->SendAudio(packet.constData(), packet.size(), false);
    QCOMPARE(m_env.traceLines(), (QStringList{QStringLiteral("send audio failed"), QStringLiteral("send audio failed")}));

    // A new engine empties the trace; the older one goes on at its end.
    auto second = newEngine();
    QCOMPARE(m_env.traceBytes(), QByteArray());
    first->SendAudio(packet.constData(), packet.size(), false);
    QCOMPARE(m_env.traceBytes(), QByteArray("send audio failed\n"));
    // Destroying the older engine must neither empty the shared trace nor stop the newer one from
    // appending: the line already there stays and a second follows.
    first.reset();
    second->SendAudio(packet.constData(), packet.size(), false);
    QCOMPARE(m_env.traceBytes(), QByteArray("send audio failed\nsend audio failed\n"));
}

void TestEngineBase::traceReadableByOwnerOnly()
{
    // Starts from a fresh file that others may read, so the engine has to narrow the rights of an
    // existing trace, not just create a new one properly. Permissions are set explicitly because
    // those of a new file depend on the process's umask.
    QFile::remove(m_env.tracePath());
    {
        QFile old(m_env.tracePath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old trace\n");
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                   | QFileDevice::ReadOther));
    }
    const auto engine = newEngine();
    QCOMPARE(m_env.traceBytes(), QByteArray());
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Compared through a mask, since permissions() also reports the current user's rights and the
    // full value would not be just the owner's bits.
    QCOMPARE(QFile::permissions(m_env.tracePath()) & others, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(m_env.tracePath()) & QFileDevice::ReadOwner);
}

void TestEngineBase::destructionSendsEndAndCloses()
{
    auto engine = connectedEngine();
    QVERIFY(engine);
    // This is the server's end of the connection, so it outlives the engine and can show how the
    // engine left.
    QWebSocket *client = m_server.lastClient();
    QVERIFY(client);

    int signalsDuringDestruction = 0;
    QObject counter;
    // Sender and receiver live in one thread, so these lambdas run directly inside the emit and
    // catch signals sent from within the destructor.
    connect(engine.get(), &ZRASR::QSREngineBase::error, &counter, [&] { ++signalsDuringDestruction; });
    connect(engine.get(), &ZRASR::QSREngineBase::recognized, &counter, [&] { ++signalsDuringDestruction; });
    engine.reset();
    QCOMPARE(signalsDuringDestruction, 0);

    QSignalSpy disconnected(client, &QWebSocket::disconnected);
    // The close may have been handled before the spy was attached, so the state counts as well as
    // the signal.
    QTRY_VERIFY(client->state() == QAbstractSocket::UnconnectedState || disconnected.size() > 0);
    // No audio was sent, so the end message is the only one on this connection, and it must be
    // text, not binary.
    QCOMPARE(LatestClientMessages(m_server).size(), 1);
    QVERIFY(!LatestClientMessages(m_server).first().binary);
    QCOMPARE(LatestClientMessages(m_server).first().data, QByteArray(R"({"end":"true"})"));
    QCOMPARE(client->closeCode(), QWebSocketProtocol::CloseCodeNormal);
}

void TestEngineBase::destructionBeforeConnecting()
{
    auto engine = newEngine();
    int notices = 0;
    // Declared after the number its lambdas change, so it goes first and takes the connections
    // with it.
    QObject counter;
    connect(engine.get(), &ZRASR::QSREngineBase::error, &counter, [&] { ++notices; });
    connect(engine.get(), &ZRASR::QSREngineBase::sessionStarted, &counter, [&] { ++notices; });
    engine.reset();

    engine = newEngine();
    connect(engine.get(), &ZRASR::QSREngineBase::error, &counter, [&] { ++notices; });
    // Start() only begins connecting; the engine is destroyed before the event loop can finish it.
    engine->Start();
    engine.reset();
    // Runs the event loop for a while, so that a callback left over from the abandoned connection
    // would show up in the count.
    QTest::qWait(100);
    QCOMPARE(notices, 0);
}

// Without a GUI the tests need no display, but still get the event loop that sockets and queued
// signals depend on. The moc output is included because the Q_OBJECT classes are declared in this
// source file.
QTEST_GUILESS_MAIN(TestEngineBase)
#include "tst_enginebase.moc"
