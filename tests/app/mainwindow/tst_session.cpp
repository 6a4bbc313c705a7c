/*
 * Drives whole recognition sessions through the main window, with a fake WebSocket server as the
 * speech service and a fake HTTP server for translations and usage reports. Captured audio goes
 * from the window to the engine and the socket; results come back the same way, or are put
 * straight into OnIatResult(), and lead to translation requests whose replies fill the subtitle
 * rows. The tests watch start and stop, errors and restarts, the order of translations, and
 * signals that arrive too late. init() makes the servers and settings but no window, since a test
 * may first change a setting; StartAndWaitForEngine() builds one if needed.
 */
#include "TestHome.h"
#include "SessionTestWindow.h"

#include "AudioStreamFormat.h"
#include "FakeHttpServer.h"
#include "FakeWebSocketServer.h"
#include "QSREngineBase.h"
#include "QZrPlayButton.h"
#include "TestSettings.h"
#include "WidgetKit.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using ZRASR::QMainFrameWindow;
using ZRASR::QSREngineBase;

namespace {

const QString kTranslatePath = QStringLiteral("/translate_a");
const QString kUsagePath = QStringLiteral("/api/log");
// The same bytes for both engines; they differ in sending it as a text or as a binary message.
const QByteArray kEndMessage = QByteArrayLiteral("{\"end\":\"true\"}");

QStringList LabelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// Fills the bytes with a run that repeats after 97. Neither packet size, 6400 or 1280, is a
// multiple of 97, so a lost or swapped packet changes the stream. With the seeds used here, 'a' to
// 'x', the values lie between 97 and 216: none is zero, so audio cannot be taken for the silence
// that fills up the last packet.
QByteArray Pattern(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 97);
    return bytes;
}

// A recognition message in the form of the "/zr" service. The text is put into the JSON as it is,
// so it must hold no quotes or backslashes. It is filled in last, so that a percent sign in it is
// not taken for a place marker.
QString ZrResult(int segment, int type, int begin, int end, const QString &text)
{
    return QStringLiteral(R"({"errorCode":"0","action":"recognition","result":[{"seg_id":%1,)"
                          R"("st":{"type":%2,"bg":%3,"ed":%4,"ws":[{"w":"%5"}]}}]})")
        .arg(segment)
        .arg(type)
        .arg(begin)
        .arg(end)
        .arg(text);
}

// The same for the "/pq" service, whose message has a single data object and no segment number.
// The same limits hold for the text.
QString PqResult(int type, int begin, int end, const QString &text)
{
    return QStringLiteral(R"({"code":"10000","action":"recognition","data":{"st":{"type":%1,"bg":%2,"ed":%3,)"
                          R"("ws":[{"w":"%4"}]}}})")
        .arg(type)
        .arg(begin)
        .arg(end)
        .arg(text);
}

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startAndStop_data();
    void startAndStop();
    void stopWhileIdleAsksForTheEndAgain();
    void fatalErrorShowsWarningBox();
    void errorsWhileIdleAreIgnored();
    void recoverableErrorRestartsSilently_data();
    void recoverableErrorRestartsSilently();
    void restartsBackOffUntilAResult();
    void stopDuringBackOffCancelsRestart();
    void silenceToast_data();
    void silenceToast();
    void resultFromTheSocketReachesTheWindow_data();
    void resultFromTheSocketReachesTheWindow();
    void translationsCommittedInRequestOrder();
    void failedTranslationCommitsNoOtherSentence();
    void liveLineReplacesOnlyTheLiveRow();
    void watchdogSubmitsUnfinishedSentence();
    void stopClearsWindowsAndQueue();
    void lateSignalsOfAStoppedEngineAreIgnored();
    void lateSignalsOfAReplacedEngineAreIgnored();

private:
    void StartAndWaitForEngine();
    QStringList TranslationRequests() const;

    // Entered as the working folder for the whole run, so files written there stay out of the real
    // home.
    TestHome m_home{TestHome::Folder::Enter};
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<FakeWebSocketServer> m_asr;
    std::unique_ptr<FakeHttpServer> m_http;
    std::unique_ptr<WarningBoxWatcher> m_boxes;
    std::unique_ptr<SessionTestWindow> m_window;
    // Translation replies: delay per source text (ms); "!" empties the answer.
    QHash<QString, int> m_delays;
    // Source texts that the server answers with an error and no translation.
    QSet<QString> m_failing;
};

void TestSession::initTestCase()
{
    // The engines keep their trace in the working folder, the home.
    QVERIFY(m_home.isValid());
    ZRUI::InitWidgetKit();
}

// Servers first, as the settings need their addresses; then the settings, which must be in place
// before a window is built. The delays and failures of the test before are cleared, or they would
// change the replies of this one.
void TestSession::init()
{
    m_delays.clear();
    m_failing.clear();
    m_asr = std::make_unique<FakeWebSocketServer>();
    QVERIFY(m_asr->listen());
    m_http = std::make_unique<FakeHttpServer>();
    QVERIFY(m_http->listen());
    // Runs for each request, so a test can fill m_delays and m_failing after this point. A
    // translation is "T:" and the source text, which lets a test tell whose reply it sees; other
    // paths get the default reply.
    m_http->setHandler([this](const FakeHttpRequest &request) {
        FakeHttpResponse response;
        if (request.path != kTranslatePath)
            return response;
        const QString text = request.query.queryItemValue(QStringLiteral("i"), QUrl::FullyDecoded);
        response.delayMs = m_delays.value(text, 0);
        response.body = m_failing.contains(text)
            ? QByteArrayLiteral(R"({"error":1})")
            : QStringLiteral(R"({"error":0,"translateResult":[[{"tgt":"T:%1"}]]})").arg(text).toUtf8();
        return response;
    });

    m_settings = std::make_unique<TestSettings>();
    // Both endpoints end in "?", ready for the query. The paths differ, so the address of a
    // connection tells which engine made it.
    m_settings->set(QStringLiteral("engines/zr_endpoint"), m_asr->url(QStringLiteral("/zr")).toString() + QLatin1Char('?'));
    m_settings->set(QStringLiteral("engines/pq_endpoint"), m_asr->url(QStringLiteral("/pq")).toString() + QLatin1Char('?'));
    // The place markers are left for the application to fill. The third is the source text, which
    // the handler above reads back from "i".
    m_settings->set(QStringLiteral("translate/url_template"),
                    m_http->url(kTranslatePath).toString()
                        + QStringLiteral("?keyfrom=%1&version=2.1&client=%2&i=%3&from=%4&to=%5&doctype=json"
                                         "&salt=%6&sign=%7&id=%8&scene=simultaneous"));
    m_settings->set(QStringLiteral("usage/server"), m_http->url(QString()).toString());
    // No update check and no account traffic leave this machine.
    m_settings->set(QStringLiteral("update/server"), QString());
    m_settings->set(QStringLiteral("account/service_url"), QString());
    m_settings->set(QStringLiteral("account/login_url"), QString());
    // One minute for both timers, far longer than a test here takes, so they stay quiet unless a
    // test sets a shorter time.
    m_settings->set(QStringLiteral("session/silence_timeout_ms"), 60000);
    m_settings->set(QStringLiteral("session/translation_watchdog_ms"), 60000);
    // Keeps the pause before a repeated restart short enough to wait for.
    m_settings->set(QStringLiteral("session/restart_backoff_max_ms"), 300);

    m_boxes = std::make_unique<WarningBoxWatcher>();
}

// The window goes first, while the servers and settings it uses still exist.
void TestSession::cleanup()
{
    m_window.reset();
    m_boxes.reset();
    m_settings.reset();
    m_http.reset();
    m_asr.reset();
}

// Starts an English session and waits until its engine is connected and
// the window has seen the session start.
void TestSession::StartAndWaitForEngine()
{
    // A test that needs another source builds and sets up its window beforehand; that one is kept.
    if (!m_window)
        m_window = std::make_unique<SessionTestWindow>();
    m_window->SilenceSources();
    // Watched from before the start, so that a quick connection is not missed. The engine's spy
    // has to come after the start, when there is an engine to watch, but before the event loop
    // runs again.
    QSignalSpy connected(m_asr.get(), &FakeWebSocketServer::clientConnected);
    m_window->StartSession(false);
    QSignalSpy started(m_window->EngineObject(), SIGNAL(sessionStarted()));
    // The connection may be there already, and wait() would then wait for a second one and time
    // out.
    QVERIFY(connected.count() > 0 || connected.wait(5000));
    QTRY_COMPARE(started.count(), 1);
    // The spy records the signal when it is emitted, but the window gets the engine's signals
    // through the event queue. This hands over what is waiting there.
    QCoreApplication::processEvents();
}

// Source texts in the order the server received them, which need not be the order they were sent
// in.
QStringList TestSession::TranslationRequests() const
{
    QStringList texts;
    for (const FakeHttpRequest &request : m_http->requestsTo(kTranslatePath))
        texts << request.query.queryItemValue(QStringLiteral("i"), QUrl::FullyDecoded);
    return texts;
}

// The choice of the second engine counts for Chinese alone: English goes to "/zr" either way. The
// "/zr" engine sends packets of 6400 bytes and a text end message, the "/pq" engine 1280 bytes and
// a binary one.
void TestSession::startAndStop_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("secondEngine");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("languageParameter");
    QTest::addColumn<int>("packetSize");
    QTest::addColumn<bool>("binaryEnd");

    QTest::newRow("English") << QStringLiteral("en") << false << QStringLiteral("/zr")
                             << QStringLiteral("langType=en") << 6400 << false;
    QTest::newRow("English, second Chinese engine chosen")
        << QStringLiteral("en") << true << QStringLiteral("/zr") << QStringLiteral("langType=en") << 6400 << false;
    QTest::newRow("Chinese, first engine") << QStringLiteral("zh-CHS") << false << QStringLiteral("/zr")
                                           << QStringLiteral("langType=zh-CHS") << 6400 << false;
    QTest::newRow("Chinese, second engine") << QStringLiteral("zh-CHS") << true << QStringLiteral("/pq")
                                            << QStringLiteral("lan=zh") << 1280 << true;
}

// One session from start to stop: the window's state at both ends, then the exact bytes the server
// received. Audio is captured at three moments, before the connection, during the session and just
// before the stop, because each could be lost in a different way.
void TestSession::startAndStop()
{
    QFETCH(QString, source);
    QFETCH(bool, secondEngine);
    QFETCH(QString, path);
    QFETCH(QString, languageParameter);
    QFETCH(int, packetSize);
    QFETCH(bool, binaryEnd);

    m_window = std::make_unique<SessionTestWindow>();
    m_window->SilenceSources();
    m_window->SetSource(source, secondEngine);
    ZRUI::QZrPlayButton *play = m_window->PlayButton();
    QSignalSpy starts(m_window.get(), &QMainFrameWindow::start);
    QSignalSpy stops(m_window.get(), &QMainFrameWindow::stop);
    QSignalSpy connected(m_asr.get(), &FakeWebSocketServer::clientConnected);

    m_window->StartSession(false);
    QSignalSpy sessionStarted(m_window->EngineObject(), SIGNAL(sessionStarted()));
    QVERIFY(m_window->IsRunning());
    QVERIFY(play->IsChecked());
    QVERIFY(LabelTexts(play).contains(QStringLiteral("停止同传")));
    QCOMPARE(starts.count(), 1);
    QCOMPARE(m_window->ToastTexts(), QStringList{QStringLiteral("即将开始同传...")});
    QVERIFY(m_window->Subtitle()->isVisible());
    QVERIFY(m_window->Subtitle()->IsWaiting());

    // Audio captured before the server is ready is kept.
    const QByteArray early = Pattern(10000, 'a');
    m_window->Capture(early);
    QVERIFY(connected.count() > 0 || connected.wait(5000));
    QCOMPARE(m_asr->connectionUrls().size(), 1);
    const QUrl url = m_asr->connectionUrls().first();
    QCOMPARE(url.path(), path);
    // Decoded first, so that it does not matter how the address was escaped.
    QVERIFY2(QUrl::fromPercentEncoding(url.toEncoded()).contains(languageParameter), qPrintable(url.toString()));

    QTRY_COMPARE(sessionStarted.count(), 1);
    QCoreApplication::processEvents();
    const QByteArray later = Pattern(9000, 'k');
    m_window->Capture(later);
    // At least one packet must be out before the stop, so that the stream is partly sent live and
    // partly flushed.
    QTRY_VERIFY(!m_asr->binaryMessages().isEmpty());

    // Less than a packet: it leaves only with the stop, before the end.
    const QByteArray tail = Pattern(100, 'x');
    m_window->Capture(tail);
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(!m_window->IsRunning());
    QVERIFY(!play->IsChecked());
    QVERIFY(LabelTexts(play).contains(QStringLiteral("开始同传")));
    QCOMPARE(stops.count(), 1);
    QVERIFY(m_window->Subtitle()->isHidden());

    // The kind of message has to match too: the right bytes sent as text do not count for an
    // engine that wants them binary.
    const auto isEnd = [binaryEnd](const FakeWsMessage &m) { return m.binary == binaryEnd && m.data == kEndMessage; };
    QTRY_VERIFY(std::any_of(m_asr->messages().cbegin(), m_asr->messages().cend(), isEnd));

    QByteArray stream;
    QByteArray lastPacket;
    bool endSeen = false;
    const QList<FakeWsMessage> messages = m_asr->messages();
    for (int i = 0; i < messages.size(); ++i) {
        const FakeWsMessage &m = messages.at(i);
        // Checked before the audio, since the "/pq" end message is binary as well and would
        // otherwise be added to the stream.
        if (isEnd(m)) {
            endSeen = true;
            continue;
        }
        if (!m.binary)
            continue;
        QVERIFY2(!endSeen, "audio after the end message");
        stream += m.data;
        lastPacket = m.data;
        // Every packet has the engine's size, the last one too.
        QCOMPARE(m.data.size(), packetSize);
    }
    // Nothing captured is lost; the last packet is the captured tail
    // followed by silence.
    const QByteArray captured = ZRASR::WavHeader() + early + later + tail;
    const int tailSize = captured.size() % packetSize;
    // The sizes must leave a remainder; with none, the formula below would expect a packet of pure
    // silence. With a 44-byte header the total is 44+10000+9000+100 = 19144: the remainder is 6344
    // for packets of 6400 and 1224 for 1280, so 56 zero bytes follow in both cases.
    QVERIFY(tailSize > 0);
    QCOMPARE(lastPacket, captured.right(tailSize) + QByteArray(packetSize - tailSize, '\0'));
    QCOMPARE(stream, captured + QByteArray(packetSize - tailSize, '\0'));

    // The usage report of the start.
    const QList<FakeHttpRequest> reports = m_http->requestsTo(kUsagePath);
    // One report for the start and none for the stop. Its "le" joins source and target, as in
    // "en2zh-CHS".
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().query.queryItemValue(QStringLiteral("action")), QStringLiteral("in_lumet"));
    QCOMPARE(reports.first().query.queryItemValue(QStringLiteral("le"), QUrl::FullyDecoded),
             source + QStringLiteral("2zh-CHS"));
}

// A stop in the idle state is no empty step: it signals stop() once more and sends a second end
// message. The stopped engine and its connection must therefore still be usable.
void TestSession::stopWhileIdleAsksForTheEndAgain()
{
    StartAndWaitForEngine();
    m_window->StopSession(false, false);
    const auto endCount = [this] {
        int count = 0;
        for (const FakeWsMessage &m : m_asr->textMessages())
            count += m.data == kEndMessage;
        return count;
    };
    QTRY_COMPARE(endCount(), 1);

    // The subtitle window's close button while idle runs the stop again.
    QSignalSpy stops(m_window.get(), &QMainFrameWindow::stop);
    emit m_window->Subtitle()->stopASR();
    QCOMPARE(stops.count(), 1);
    QTRY_COMPARE(endCount(), 2);
    QVERIFY(LabelTexts(m_window->PlayButton()).contains(QStringLiteral("开始同传")));
}

// Code 108 is a fatal one: the session ends, the user gets a warning box with the code and its
// text, and no restart is tried. Compare code 303 in the restart tests.
void TestSession::fatalErrorShowsWarningBox()
{
    StartAndWaitForEngine();
    m_window->Subtitle()->SetSourceText(QStringLiteral("shown"));
    QSignalSpy stops(m_window.get(), &QMainFrameWindow::stop);

    m_asr->sendText(QStringLiteral(R"({"errorCode":"108"})"));
    QTRY_COMPARE(m_boxes->boxes().size(), 1);
    const WarningBoxWatcher::Box box = m_boxes->boxes().first();
    QCOMPARE(box.title, QStringLiteral("Vosker同传"));
    QCOMPARE(box.text, QStringLiteral("连接服务失败：108, appKey无效!"));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    QVERIFY(!m_window->IsRunning());
    QCOMPARE(stops.count(), 1);
    QVERIFY(m_window->Subtitle()->isHidden());
    QVERIFY(!m_window->PlayButton()->IsChecked());
    // No second session follows.
    QTest::qWait(100);
    QCOMPARE(m_asr->connectionUrls().size(), 1);
}

// Without a session, neither level of error may do anything: no box, no signal and, after a short
// wait for a possible restart, no connection.
void TestSession::errorsWhileIdleAreIgnored()
{
    m_window = std::make_unique<SessionTestWindow>();
    QSignalSpy starts(m_window.get(), &QMainFrameWindow::start);
    QSignalSpy stops(m_window.get(), &QMainFrameWindow::stop);
    m_window->OnErrorOccur(QStringLiteral("fatal"), EL_Fatal);
    m_window->OnErrorOccur(QStringLiteral("restart"), EL_Restart);
    QTest::qWait(50);
    QVERIFY(m_boxes->boxes().isEmpty());
    QCOMPARE(starts.count(), 0);
    QCOMPARE(stops.count(), 0);
    QVERIFY(m_asr->connectionUrls().isEmpty());
}

void TestSession::recoverableErrorRestartsSilently_data()
{
    QTest::addColumn<bool>("serverCloses");

    QTest::newRow("service error code") << false;
    QTest::newRow("server closes the connection") << true;
}

// Both kinds of failure must end in the same quiet restart. To the user the session seems to go
// on: the button stays down, the text stays, and there is no new toast, no box and no second usage
// report.
void TestSession::recoverableErrorRestartsSilently()
{
    QFETCH(bool, serverCloses);

    StartAndWaitForEngine();
    m_window->OnIatResult(QStringLiteral("Hello there"), 0, 300, false);
    // The spies begin after the first start, so the one stop and one start counted below belong to
    // the restart.
    QSignalSpy starts(m_window.get(), &QMainFrameWindow::start);
    QSignalSpy stops(m_window.get(), &QMainFrameWindow::stop);
    QSignalSpy connected(m_asr.get(), &FakeWebSocketServer::clientConnected);
    const int toasts = m_window->ToastTexts().size();

    if (serverCloses)
        m_asr->closeClients();
    else
        m_asr->sendText(QStringLiteral(R"({"errorCode":"303"})"));

    // A result came before, so the restart runs at once.
    QVERIFY(connected.wait(5000));
    QCOMPARE(stops.count(), 1);
    QCOMPARE(starts.count(), 1);
    QVERIFY(m_window->IsRunning());
    QVERIFY(m_window->PlayButton()->IsChecked());
    QVERIFY(LabelTexts(m_window->PlayButton()).contains(QStringLiteral("停止同传")));
    QVERIFY(m_window->Subtitle()->isVisible());
    QCOMPARE(m_window->Subtitle()->SourceText(), QStringLiteral("Hello there"));
    QCOMPARE(m_window->ToastTexts().size(), toasts);
    QVERIFY(m_boxes->boxes().isEmpty());
    QCOMPARE(m_http->requestsTo(kUsagePath).size(), 1);

    // The new connection's stream begins with the header again.
    QSignalSpy sessionStarted(m_window->EngineObject(), SIGNAL(sessionStarted()));
    QTRY_COMPARE(sessionStarted.count(), 1);
    QCoreApplication::processEvents();
    // Drops what the old connection sent, so that the first binary message is the new one's. The
    // 7000 bytes captured next are more than one packet of 6400, so a packet leaves without a
    // stop.
    m_asr->clearMessages();
    m_window->Capture(Pattern(7000, 'q'));
    QTRY_VERIFY(!m_asr->binaryMessages().isEmpty());
    QVERIFY(m_asr->binaryMessages().first().data.startsWith(ZRASR::WavHeader()));
}

// Counts connections through a chain of failures: the second comes at once, the third after a
// pause, and the fourth at once again because a result came in between.
void TestSession::restartsBackOffUntilAResult()
{
    StartAndWaitForEngine();
    QSignalSpy connected(m_asr.get(), &FakeWebSocketServer::clientConnected);
    const auto fail = [this] { m_asr->sendText(QStringLiteral(R"({"errorCode":"303"})")); };

    // First failure without a result: at once.
    fail();
    QVERIFY(connected.wait(5000));
    QCOMPARE(m_asr->connectionUrls().size(), 2);

    // Second failure without a result: after a pause.
    QSignalSpy sessionStarted(m_window->EngineObject(), SIGNAL(sessionStarted()));
    QTRY_COMPARE(sessionStarted.count(), 1);
    fail();
    QTRY_VERIFY(m_window->RestartPending());
    // During the pause no session runs, yet the button still shows one, so the user can stop what
    // is about to start again.
    QVERIFY(!m_window->IsRunning());
    QVERIFY(m_window->PlayButton()->IsChecked());
    QVERIFY(LabelTexts(m_window->PlayButton()).contains(QStringLiteral("停止同传")));
    QCOMPARE(m_asr->connectionUrls().size(), 2);
    QVERIFY(connected.wait(5000));
    QCOMPARE(m_asr->connectionUrls().size(), 3);
    QVERIFY(m_window->IsRunning());

    // A result resets the back-off: the next failure restarts at once.
    QSignalSpy sessionStarted3(m_window->EngineObject(), SIGNAL(sessionStarted()));
    QTRY_COMPARE(sessionStarted3.count(), 1);
    QCoreApplication::processEvents();
    // Sent twice because the first result of an English segment does not show its own words yet.
    // Waiting for the text makes sure the result has arrived before the next failure.
    m_asr->sendText(ZrResult(1, 1, 0, 200, QStringLiteral("hi")));
    m_asr->sendText(ZrResult(1, 1, 0, 200, QStringLiteral("hi")));
    QTRY_COMPARE(m_window->Subtitle()->SourceText(), QStringLiteral("hi"));
    fail();
    QVERIFY(connected.wait(5000));
    QVERIFY(!m_window->RestartPending());
    QCOMPARE(m_asr->connectionUrls().size(), 4);
}

void TestSession::stopDuringBackOffCancelsRestart()
{
    // A longer limit than in init(), so that the pause is not over before the click. It is set
    // before the window is built.
    m_settings->set(QStringLiteral("session/restart_backoff_max_ms"), 2000);
    StartAndWaitForEngine();
    QSignalSpy connected(m_asr.get(), &FakeWebSocketServer::clientConnected);
    // Errors are given to the window directly. The first restarts at once; the second, with no
    // result in between, starts the pause.
    m_window->OnErrorOccur(QStringLiteral("restart"), EL_Restart);
    QVERIFY(connected.wait(5000));
    m_window->OnErrorOccur(QStringLiteral("restart"), EL_Restart);
    QVERIFY(m_window->RestartPending());

    // The button shows a running session and stops it.
    QSignalSpy stops(m_window.get(), &QMainFrameWindow::stop);
    QTest::mouseClick(m_window->PlayButton(), Qt::LeftButton);
    QCOMPARE(stops.count(), 1);
    QVERIFY(!m_window->RestartPending());
    QVERIFY(!m_window->PlayButton()->IsChecked());
    QVERIFY(m_window->Subtitle()->isHidden());
    // Time for a cancelled restart to show itself. Two connections remain: the first and the one
    // restart that ran at once.
    QTest::qWait(1200);
    QCOMPARE(m_asr->connectionUrls().size(), 2);
}

// A stop does not call the notice off: a session without a result still gets it, even if it was
// stopped first. Only a result in time prevents it.
void TestSession::silenceToast_data()
{
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("stopEarly");
    QTest::addColumn<bool>("toast");

    QTest::newRow("no result") << false << false << true;
    QTest::newRow("a result in time") << true << false << false;
    QTest::newRow("stopped before the time") << false << true << true;
}

void TestSession::silenceToast()
{
    QFETCH(bool, result);
    QFETCH(bool, stopEarly);
    QFETCH(bool, toast);

    m_settings->set(QStringLiteral("session/silence_timeout_ms"), 300);
    m_window = std::make_unique<SessionTestWindow>();
    m_window->StartSession(false);
    if (result)
        m_window->OnIatResult(QStringLiteral("hi"), 0, 100, false);
    if (stopEarly)
        m_window->StopSession(false, false);

    const QString text = QStringLiteral("没有识别到任何结果，请确保您所选声源声音正常");
    // A toast that should come is polled for. One that should not gets 600 ms, twice the silence
    // time, to appear by mistake.
    if (toast)
        QTRY_VERIFY(m_window->ToastTexts().contains(text));
    else
        QTest::qWait(600);
    // Exactly once, so a timer that fired again would be noticed.
    QCOMPARE(int(m_window->ToastTexts().count(text)), toast ? 1 : 0);
}

void TestSession::resultFromTheSocketReachesTheWindow_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("secondEngine");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("text");

    // The first result of a new English sentence shows the sentence before
    // it; its words appear with the next result of the same segment.
    const QString english = ZrResult(7, 1, 0, 800, QStringLiteral("good morning"));
    QTest::newRow("English") << QStringLiteral("en") << false << QStringList{english, english}
                             << QStringLiteral("good morning");
    QTest::newRow("Chinese, second engine")
        << QStringLiteral("zh-CHS") << true << QStringList{PqResult(1, 0, 800, QStringLiteral("早上好"))}
        << QStringLiteral("早上好");
}

// The whole way from the socket to the subtitle, for each engine's own message form. The waiting
// state ends with the first text shown.
void TestSession::resultFromTheSocketReachesTheWindow()
{
    QFETCH(QString, source);
    QFETCH(bool, secondEngine);
    QFETCH(QStringList, messages);
    QFETCH(QString, text);

    // Built here and not by the helper, because the source must be chosen before the session
    // starts.
    m_window = std::make_unique<SessionTestWindow>();
    m_window->SetSource(source, secondEngine);
    StartAndWaitForEngine();
    QVERIFY(m_window->Subtitle()->IsWaiting());

    for (const QString &message : messages)
        m_asr->sendText(message);
    QTRY_COMPARE(m_window->Subtitle()->SourceText(), text);
    QVERIFY(!m_window->Subtitle()->IsWaiting());
    QVERIFY(m_window->Subtitle()->isVisible());
    // A partial result with nothing held goes out as the live line.
    QTRY_COMPARE(m_window->Subtitle()->TargetText(), QStringLiteral("T:") + text);
    // One request, though the English row sends the same message twice.
    QCOMPARE(TranslationRequests(), QStringList{text});
}

// Rows must follow the order of the sentences, not of the replies. With delays of 400 ms for
// "one", none for "two" and 100 ms for "three", the replies come as two, three, one, so the first
// two have to wait in the queue until "one" is there.
void TestSession::translationsCommittedInRequestOrder()
{
    StartAndWaitForEngine();
    m_delays.insert(QStringLiteral("one"), 400);
    m_delays.insert(QStringLiteral("three"), 100);
    QSignalSpy replies(m_window->TranslateEngine(), &ZRASR::QTranslateEngine::onTranslateResult);

    // A result marked true begins a new sentence and sends off the one held before it: "two" sends
    // "one", "three" sends "two", "four" sends "three". "four" itself stays held, so three
    // requests go out.
    m_window->OnIatResult(QStringLiteral("one"), 0, 100, false);
    m_window->OnIatResult(QStringLiteral("two"), 0, 1000, true);
    m_window->OnIatResult(QStringLiteral("three"), 0, 2000, true);
    m_window->OnIatResult(QStringLiteral("four"), 0, 3000, true);
    // The requests travel on parallel connections, so the server may see
    // them in any order; what counts is the order they are committed in.
    QTRY_COMPARE(TranslationRequests().size(), 3);
    QStringList requested = TranslationRequests();
    requested.sort();
    QCOMPARE(requested, (QStringList{QStringLiteral("one"), QStringLiteral("three"), QStringLiteral("two")}));
    QCOMPARE(m_window->PendingTranslations(), 3);

    // "two" and "three" answer first: nothing is committed yet.
    QTRY_COMPARE(replies.count(), 2);
    QCOMPARE(m_window->Subtitle()->RowTexts(), QStringList{QString()});
    QCOMPARE(m_window->PendingTranslations(), 3);

    QTRY_COMPARE(replies.count(), 3);
    // The reply to "one" frees the whole queue in one go. The empty row at the end is the live one
    // for the next sentence.
    QCOMPARE(m_window->Subtitle()->RowTexts(),
             (QStringList{QStringLiteral("T:one"), QStringLiteral("T:two"), QStringLiteral("T:three"), QString()}));
    QCOMPARE(m_window->PendingTranslations(), 0);
}

// A failed translation must still take its place in the queue, or "three" would wait behind it for
// good. It leaves no row, and no neighbour's text is shown in its stead.
void TestSession::failedTranslationCommitsNoOtherSentence()
{
    StartAndWaitForEngine();
    m_failing.insert(QStringLiteral("two"));
    QSignalSpy replies(m_window->TranslateEngine(), &ZRASR::QTranslateEngine::onTranslateResult);

    m_window->OnIatResult(QStringLiteral("one"), 0, 100, false);
    m_window->OnIatResult(QStringLiteral("two"), 0, 1000, true);
    m_window->OnIatResult(QStringLiteral("three"), 0, 2000, true);
    m_window->OnIatResult(QStringLiteral("four"), 0, 3000, true);
    // The failure is reported as a reply too, hence three.
    QTRY_COMPARE(replies.count(), 3);
    QTRY_COMPARE(m_window->PendingTranslations(), 0);
    QStringList rows = m_window->Subtitle()->RowTexts();
    QCOMPARE(rows, (QStringList{QStringLiteral("T:one"), QStringLiteral("T:three"), QString()}));
}

void TestSession::liveLineReplacesOnlyTheLiveRow()
{
    StartAndWaitForEngine();
    QSignalSpy replies(m_window->TranslateEngine(), &ZRASR::QTranslateEngine::onTranslateResult);
    m_window->OnIatResult(QStringLiteral("abc"), 0, 400, false); // not due
    m_window->OnIatResult(QStringLiteral("abcdef"), 0, 600, false); // due
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(TranslationRequests(), QStringList{QStringLiteral("abcdef")});
    QCOMPARE(m_window->Subtitle()->TargetText(), QStringLiteral("T:abcdef"));
    // One row and no empty one after it: the translation sits in the live row and is not
    // committed. Live lines do not enter the queue either, so nothing is pending.
    QCOMPARE(m_window->Subtitle()->RowTexts(), QStringList{QStringLiteral("T:abcdef")});
    QCOMPARE(m_window->PendingTranslations(), 0);
}

// When a speaker breaks off, no new sentence comes to send the held text. The watchdog does it
// after 200 ms, and the text is then committed like a finished sentence.
void TestSession::watchdogSubmitsUnfinishedSentence()
{
    m_settings->set(QStringLiteral("session/translation_watchdog_ms"), 200);
    m_window = std::make_unique<SessionTestWindow>();
    StartAndWaitForEngine();
    m_window->OnIatResult(QStringLiteral("abcdef"), 0, 600, false); // live line, arms the watchdog
    // Too soon after the live line to be sent as another one, so it waits in HeldText().
    m_window->OnIatResult(QStringLiteral("abcdefgh"), 0, 700, false); // held
    QCOMPARE(m_window->HeldText(), QStringLiteral("abcdefgh"));

    QTRY_COMPARE(TranslationRequests(), (QStringList{QStringLiteral("abcdef"), QStringLiteral("abcdefgh")}));
    QVERIFY(m_window->HeldText().isEmpty());
    // The committed sentence takes the place of the live "T:abcdef", and a new empty row follows.
    QTRY_COMPARE(m_window->Subtitle()->RowTexts(), (QStringList{QStringLiteral("T:abcdefgh"), QString()}));
    // Nothing is held any more: the watchdog sends nothing further.
    QTest::qWait(500);
    QCOMPARE(TranslationRequests().size(), 2);
}

// Stops while two translations are under way and "three" is held. The stop must empty the queue
// and the held text at once, and the replies, which cannot be called back, must not fill the
// cleared window.
void TestSession::stopClearsWindowsAndQueue()
{
    StartAndWaitForEngine();
    m_delays.insert(QStringLiteral("one"), 300);
    m_delays.insert(QStringLiteral("two"), 300);
    QSignalSpy replies(m_window->TranslateEngine(), &ZRASR::QTranslateEngine::onTranslateResult);
    m_window->OnIatResult(QStringLiteral("one"), 0, 100, false);
    m_window->OnIatResult(QStringLiteral("two"), 0, 1000, true);
    m_window->OnIatResult(QStringLiteral("three"), 0, 2000, true);
    QCOMPARE(m_window->PendingTranslations(), 2);

    m_window->StopSession(false, false);
    QCOMPARE(m_window->PendingTranslations(), 0);
    QVERIFY(m_window->HeldText().isEmpty());
    QVERIFY(m_window->Subtitle()->isHidden());
    QVERIFY(m_window->Subtitle()->SourceText().isEmpty());

    // Their replies come after the stop and are dropped.
    QTRY_COMPARE(replies.count(), 2);
    // The spy sees the second reply before the window may have dealt with it, so a little more
    // time passes before the check.
    QTest::qWait(50);
    QVERIFY(m_window->Subtitle()->isHidden());
    QCOMPARE(m_window->Subtitle()->RowTexts(), QStringList{QString()});
    QVERIFY(m_window->Subtitle()->TargetText().isEmpty());
}

// Engine signals reach the window through the event queue, so some can still be waiting there when
// the session stops. Neither the words nor the two errors may then have an effect.
void TestSession::lateSignalsOfAStoppedEngineAreIgnored()
{
    StartAndWaitForEngine();
    auto *engine = qobject_cast<QSREngineBase *>(m_window->EngineObject());
    QVERIFY(engine);

    // Emitted before the stop, delivered after it.
    emit engine->recognized(QStringLiteral("late words"), 0, 900, false);
    emit engine->error(QStringLiteral("late failure"), EL_Fatal);
    emit engine->error(QStringLiteral("late restart"), EL_Restart);
    m_window->StopSession(false, false);
    // Created after the stop, so a single start counted here would be a restart caused by the late
    // error.
    QSignalSpy starts(m_window.get(), &QMainFrameWindow::start);
    QTest::qWait(100);

    QVERIFY(m_window->Subtitle()->isHidden());
    QVERIFY(m_window->Subtitle()->SourceText().isEmpty());
    QVERIFY(TranslationRequests().isEmpty());
    QVERIFY(m_boxes->boxes().isEmpty());
    QCOMPARE(starts.count(), 0);
    QCOMPARE(m_asr->connectionUrls().size(), 1);

    // Replies to requests of the stopped session show nothing either.
    m_window->OnTranslateFinished(QStringLiteral("T:late"), 1);
    QVERIFY(m_window->Subtitle()->isHidden());
    QVERIFY(m_window->Subtitle()->TargetText().isEmpty());
}

// Harder than the stopped case: a session is running again when the old signals arrive, so a look
// at the running state would let them through. The window has to tell the old engine's signals
// from the new one's.
void TestSession::lateSignalsOfAReplacedEngineAreIgnored()
{
    StartAndWaitForEngine();
    auto *old = qobject_cast<QSREngineBase *>(m_window->EngineObject());
    QVERIFY(old);

    emit old->recognized(QStringLiteral("old words"), 0, 900, false);
    emit old->error(QStringLiteral("old failure"), EL_Fatal);
    // A silent restart replaces the engine before those arrive.
    m_window->StopSession(true, false);
    m_window->StartSession(true);
    QTest::qWait(100);

    // The late fatal error would have ended the new session and shown a box.
    QVERIFY(m_window->IsRunning());
    QVERIFY(m_window->Subtitle()->SourceText() != QStringLiteral("old words"));
    QVERIFY(TranslationRequests().isEmpty());
    QVERIFY(m_boxes->boxes().isEmpty());
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
