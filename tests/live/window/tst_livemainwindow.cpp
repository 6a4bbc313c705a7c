// ParlaneLive's main window against a live service on 127.0.0.1: joining a
// conference, presence, streaming, heartbeats, ending the speech, and what
// happens when the connection is lost or hangs.

#include "LiveWindowTestKit.h"

#include "AudioStreamFormat.h"
#include "QAudioDevice.h"
#include "QZrCodeInput.h"
#include "QZrMessageBox.h"
#include "QZrPlayButton.h"
#include "QZrTabBar.h"
#include "QZrTabWidget.h"
#include "QZrWebStompClient.h"

#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

const QString kChecking = QStringLiteral("正在检测远程译员是否就位");
const QString kNobody = QStringLiteral("远程译员暂未就位");
const QString kPresent = QStringLiteral("远程译员已就位");
const QString kLostToast = QStringLiteral("网络不可用，请重试");

QString Frame(const char *text)
{
    return QString::fromUtf8(text) + QChar(0);
}

QString Send(const char *destination, const char *message)
{
    return QStringLiteral("SEND\ndestination:%1/1234567\n\n"
                          "{ \"message\":\"%2\",\"fromUser\":\"from\",\"destUser\":\"to\"}")
               .arg(QLatin1String(destination), QLatin1String(message))
        + QChar(0);
}

// What every new text socket receives first, in this order.
QStringList Opening()
{
    return {Frame("CONNECT\naccept-version:1.2\n\n"),
            Frame("SUBSCRIBE\ndestination:/topic/conference/source/1234567\nid:0\n\n"),
            Frame("SUBSCRIBE\ndestination:/conference/receiveTranslatorMessage/1234567\nid:1\n\n"),
            Send("/application/conferenceSendMessage", "isLogin")};
}

const QString kTextHeartbeat = Send("/application/clientSendHeartbeatMessage", "Live:true");
const QString kBinaryHeartbeat = QStringLiteral(R"({"Live":"true"})");
const QString kEndSpeech = Send("/application/conferenceSendMessage", "EndSpeech");

// A stream as the service receives it: the last packet filled up with zero
// samples to the full 6400 bytes.
QByteArray Padded(const QByteArray &stream)
{
    const int rest = stream.size() % 6400;
    return rest == 0 ? stream : stream + QByteArray(6400 - rest, '\0');
}

// Distinct 16-bit samples, so that any shift or loss shows.
QByteArray Pcm(int bytes, int seed)
{
    QByteArray pcm(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        pcm[i] = char((i * 7 + seed * 13 + i / 251) & 0xff);
    return pcm;
}

} // namespace

class TestLiveMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void frameAndPanel();
    void wholeRoad();
    void presence_data();
    void presence();
    void translatorStatusTimer_data();
    void translatorStatusTimer();
    void timersComeFromSettings();
    void startWithoutConference();
    void rejectedCode_data();
    void rejectedCode();
    void newCodeClearsPresenceAndReplacesClient();
    void lostConnectionBacksOff();
    void reconnectWhileStreamingStartsWithHeader();
    void staleClientSignalsAreIgnored();
    void hungHandshakeTimesOut();
    void refusedHandshakeIsALostConnection_data();
    void refusedHandshakeIsALostConnection();
    void lostBinarySocketIsALostConnection();
    void hotKeyStopsStreamingOnly_data();
    void hotKeyStopsStreamingOnly();
    void oneConfirmationBox();
    void endSpeechOnlyWhileConferenceIsCurrent();
    void audioBeforeStopIsSent();
    void everyStartBeginsWithHeader();
    void closingStopsQuietlyWithoutEndSpeech();
    void codeWindowFollowsTheWindow();
    void newDeviceWaitsForTheStreamToStop();
    void deviceWatchAsksTheSoundServer();
    void captureBlocksFollowTheStream();

private:
    // A window joined to the conference, both sockets open and "isLogin" sent.
    void join();
    void click() { QTest::mouseClick(m_window->PlayButton(), Qt::LeftButton); }
    int textConn() const { return m_service->lastConnection(false); }
    int binaryConn() const { return m_service->lastConnection(true); }
    int openSockets() const { return m_service->ws().openClientCount(); }

    std::unique_ptr<FakeLiveService> m_service;
    std::unique_ptr<LiveTestWindow> m_window;
};

void TestLiveMainWindow::init()
{
    m_service = std::make_unique<FakeLiveService>();
}

void TestLiveMainWindow::cleanup()
{
    m_window.reset();
    m_service.reset();
}

void TestLiveMainWindow::join()
{
    if (!m_window) {
        m_window = std::make_unique<LiveTestWindow>();
        m_window->SilenceSources();
        m_window->show();
    }
    QTRY_VERIFY(m_window->CodeWindow() && m_window->CodeWindow()->isVisible());
    const int before = m_service->connections(false).size();
    m_window->CodeWindow()->VerifyLiveCode(QStringLiteral("123456"));
    QTRY_COMPARE(m_service->connections(false).size(), before + 1);
    QTRY_COMPARE(m_service->connections(true).size(), before + 1);
    // The opening frames, then nothing but heartbeats: with a short heartbeat
    // some may be there already when a busy machine gets to look.
    QTRY_VERIFY(m_service->texts(textConn()).size() >= Opening().size());
    const QStringList texts = m_service->texts(textConn());
    QCOMPARE(texts.mid(0, Opening().size()), Opening());
    for (const QString &text : texts.mid(Opening().size()))
        QCOMPARE(text, kTextHeartbeat);
}

void TestLiveMainWindow::frameAndPanel()
{
    m_window = std::make_unique<LiveTestWindow>();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vosker同传现场端"));
    QCOMPARE(m_window->size(), QSize(832, 632));
    QCOMPARE(m_window->StatusLabel()->text(), kChecking);
    QCOMPARE(m_window->StatusLabel()->alignment(), Qt::AlignCenter);
    QCOMPARE(m_window->StatusLabel()->minimumSize(), QSize(584, 329));
    QCOMPARE(m_window->PlayButton()->size(), QSize(146, 83));
    QVERIFY(!m_window->PlayButton()->IsChecked());
    QCOMPARE(m_window->TabWidget()->PageCount(), 1);
    QCOMPARE(m_window->TabWidget()->height(), 157);

    // One row per recording input and one for the playback, the default
    // input chosen.
    const auto &records = m_window->AudioRecords();
    QVERIFY(!records.empty());
    int selected = 0;
    for (const ZRASR::QAudioUserData *record : records)
        selected += record->selected ? 1 : 0;
    QCOMPARE(selected, 1);
    const QList<QRadioButton *> radios = m_window->TabWidget()->GetPage(0)->findChildren<QRadioButton *>();
    QCOMPARE(radios.size(), int(records.size()));
    QCOMPARE(radios.last()->text(), QAudioDeviceInfo::defaultOutputDevice().deviceName());
}

// Code typed → sockets → "isLogin" → presence → start → header and packets
// of the captured audio → heartbeats → confirmation → "EndSpeech".
void TestLiveMainWindow::wholeRoad()
{
    m_window = std::make_unique<LiveTestWindow>();
    m_window->SilenceSources();
    m_window->show();
    QTRY_VERIFY(m_window->CodeWindow() && m_window->CodeWindow()->isVisible());
    // Typed digit by digit: each one moves the focus to the next box, the
    // sixth submits.
    ZRUI::QZrCodeInput *code = m_window->CodeWindow();
    QApplication::setActiveWindow(code);
    for (const char key : QByteArray("123456")) {
        QWidget *box = code->focusWidget() ? code->focusWidget() : code->Digit(0);
        QTest::keyClick(box, key);
    }
    QTRY_COMPARE(m_service->verifications(), QStringList{QStringLiteral("userConferenceLiveCode=123456")});

    QTRY_COMPARE(m_service->ws().connectionUrls().size(), 2);
    QTRY_COMPARE(m_service->texts(textConn()), Opening());
    const QUrl text = m_service->ws().connectionUrls().at(textConn());
    const QUrl binary = m_service->ws().connectionUrls().at(binaryConn());
    QCOMPARE(text.path(), QStringLiteral("/hts-lumet-api"));
    QCOMPARE(text.query(), QStringLiteral("connectToken=tok-1"));
    QCOMPARE(binary.path(), QStringLiteral("/hts-lumet-binaryapi"));
    QCOMPARE(binary.query(), QStringLiteral("conferenceId=1234567&connectToken=tok-1&type=source"));
    QCOMPARE(m_window->ConferenceId(), 1234567.0);

    m_service->sendMessage(textConn(), QStringLiteral("LoginFinish"), QStringLiteral("1"));
    QTRY_COMPARE(m_window->StatusLabel()->text(), kPresent);

    QSignalSpy started(m_window.get(), &ZRASR::QMainFrameWindow::start);
    click();
    QVERIFY(m_window->IsRunning());
    QCOMPARE(started.size(), 1);
    QVERIFY(m_window->PlayButton()->IsChecked());
    QVERIFY(m_window->ToastTexts().contains(QStringLiteral("即将开始同传...")));
    QTRY_COMPARE(m_service->usageReports(),
                 (QList<QStringList>{{QStringLiteral("action=in_lumet"), QStringLiteral("from=inputDev")}}));

    const QByteArray fed = Pcm(3 * 6400 + 1000, 1);
    for (int offset = 0; offset < fed.size(); offset += 3200)
        m_window->Capture(fed.mid(offset, 3200));
    const QByteArray stream = ZRASR::WavHeader() + fed;
    // Whole packets leave while more than one packet's worth is buffered.
    QTRY_COMPARE(m_service->packetSizes(binaryConn()), (QList<int>{6400, 6400, 6400}));
    QCOMPARE(m_service->audio(binaryConn()), stream.left(3 * 6400));

    m_window->OnSocketTimeout();
    QTRY_COMPARE(m_service->texts(textConn()), Opening() << kTextHeartbeat);
    QTRY_COMPARE(m_service->texts(binaryConn()), QStringList{kBinaryHeartbeat});

    click();
    QVERIFY(m_window->ConfirmBox() && m_window->ConfirmBox()->isVisible());
    QVERIFY(m_window->IsRunning());
    QVERIFY(m_window->PlayButton()->IsChecked());
    QSignalSpy stopped(m_window.get(), &ZRASR::QMainFrameWindow::stop);
    m_window->ConfirmBox()->OnClickOk();
    QVERIFY(!m_window->ConfirmBox()->isVisible());
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!m_window->IsRunning());
    QVERIFY(!m_window->PlayButton()->IsChecked());
    QCOMPARE(m_window->StatusLabel()->text(), kChecking);
    QCOMPARE(m_window->ConferenceId(), 0.0);

    QTRY_COMPARE(m_service->texts(textConn()), Opening() << kTextHeartbeat << kEndSpeech);
    // Nothing the venue said is lost: the tail went out before the end, as
    // a whole packet: the captured tail followed by silence.
    QTRY_COMPARE(m_service->audio(binaryConn()), Padded(stream));
    QCOMPARE(m_service->packetSizes(binaryConn()), (QList<int>{6400, 6400, 6400, 6400}));
    QCOMPARE(m_service->audio(binaryConn()).mid(3 * 6400), stream.mid(3 * 6400) + QByteArray(6400 - 1044, '\0'));
    QCOMPARE(m_service->usageReports().size(), 1);
}

void TestLiveMainWindow::presence_data()
{
    QTest::addColumn<QStringList>("messages");  // "text:order"
    QTest::addColumn<QString>("status");

    QTest::newRow("login") << QStringList{"LoginFinish:1"} << kPresent;
    QTest::newRow("online") << QStringList{"conference_online:4"} << kPresent;
    QTest::newRow("one of two leaves")
        << QStringList{"LoginFinish:1", "LoginFinish:2", "TransorClose:1"} << kPresent;
    QTest::newRow("both leave")
        << QStringList{"LoginFinish:1", "LoginFinish:2", "TransorClose:1", "TransorClose:2"} << kNobody;
    QTest::newRow("close of nobody present") << QStringList{"TransorClose:3"} << kNobody;
    QTest::newRow("other text") << QStringList{"loginfinish:1", "Hello:2"} << kChecking;
    QTest::newRow("back again")
        << QStringList{"LoginFinish:1", "TransorClose:1", "conference_online:1"} << kPresent;
}

void TestLiveMainWindow::presence()
{
    QFETCH(QStringList, messages);
    QFETCH(QString, status);
    join();
    for (const QString &message : messages)
        m_service->sendMessage(textConn(), message.section(QLatin1Char(':'), 0, 0),
                               message.section(QLatin1Char(':'), 1));
    // A last marker message shows that everything before it has arrived.
    QSignalSpy seen(m_window->LiveClient(), &QZrWebStompClient::msgReceived);
    m_service->sendMessage(textConn(), QStringLiteral("marker"), QStringLiteral("9"));
    QTRY_VERIFY(!seen.isEmpty() && seen.last().at(0).toString() == QLatin1String("marker"));
    QCoreApplication::processEvents();
    QCOMPARE(m_window->StatusLabel()->text(), status);
}

void TestLiveMainWindow::translatorStatusTimer_data()
{
    QTest::addColumn<bool>("seenBefore");
    QTest::addColumn<QString>("status");
    QTest::newRow("nobody yet") << false << kNobody;
    QTest::newRow("seen earlier in the run") << true << kChecking;
}

// Once per connection; a translator seen earlier keeps "nobody" away.
void TestLiveMainWindow::translatorStatusTimer()
{
    QFETCH(bool, seenBefore);
    QFETCH(QString, status);
    join();
    if (seenBefore) {
        m_service->sendMessage(textConn(), QStringLiteral("LoginFinish"), QStringLiteral("1"));
        QTRY_COMPARE(m_window->StatusLabel()->text(), kPresent);
        // A stop that is not quiet shows the checking text again.
        m_window->OnHotKey(ZRASR::QMainFrameWindow::kStopHotKeyId);
        QCOMPARE(m_window->StatusLabel()->text(), kChecking);
    }
    QTRY_VERIFY(m_window->TranslatorStatusTimer()->isActive());
    QCOMPARE(m_window->TranslatorStatusTimer()->interval(), 3600000);
    m_window->UpdateTranslatorStatus();
    QCOMPARE(m_window->StatusLabel()->text(), status);
    QVERIFY(!m_window->TranslatorStatusTimer()->isActive());
}

// The timers' defaults, and the settings that shorten them.
void TestLiveMainWindow::timersComeFromSettings()
{
    m_service->settings().remove(QStringLiteral("live/heartbeat_ms"));
    m_service->settings().remove(QStringLiteral("live/translator_status_ms"));
    m_service->settings().set(QStringLiteral("live/device_watch_ms"), 250);
    m_window = std::make_unique<LiveTestWindow>();
    QCOMPARE(m_window->DeviceTimer()->interval(), 250);
    join();
    QCOMPARE(m_window->HeartbeatTimer()->interval(), 30000);
    QTRY_COMPARE(m_window->TranslatorStatusTimer()->interval(), 10000);

    // A short heartbeat: both sockets hear it again and again.
    m_service->settings().set(QStringLiteral("live/heartbeat_ms"), 50);
    m_window = std::make_unique<LiveTestWindow>();
    join();
    QCOMPARE(m_window->HeartbeatTimer()->interval(), 50);
    QTRY_VERIFY(m_service->texts(binaryConn()).size() >= 2);
    QCOMPARE(m_service->texts(binaryConn()).first(), kBinaryHeartbeat);
    QVERIFY(m_service->texts(textConn()).mid(4).startsWith(kTextHeartbeat));
}

void TestLiveMainWindow::startWithoutConference()
{
    m_window = std::make_unique<LiveTestWindow>();
    m_window->show();
    QTRY_VERIFY(m_window->CodeWindow() && m_window->CodeWindow()->isVisible());
    m_window->CodeWindow()->hide();
    QSignalSpy started(m_window.get(), &ZRASR::QMainFrameWindow::start);
    click();
    QVERIFY(m_window->CodeWindow()->isVisible());
    QVERIFY(!m_window->PlayButton()->IsChecked());
    QVERIFY(!m_window->IsRunning());
    QCOMPARE(started.size(), 0);
    QVERIFY(m_window->ToastTexts().isEmpty());
    QCoreApplication::processEvents();
    QVERIFY(m_service->usageReports().isEmpty());
}

void TestLiveMainWindow::rejectedCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("toast");
    QTest::newRow("ended") << QStringLiteral("000206") << QStringLiteral("直播已结束");
    QTest::newRow("wrong") << QStringLiteral("654321") << QStringLiteral("直播码输入错误，请重新输入");
    QTest::newRow("empty boxes") << QStringLiteral("-1-1-1-1-1-1") << QStringLiteral("直播码输入错误，请重新输入");
}

void TestLiveMainWindow::rejectedCode()
{
    QFETCH(QString, code);
    QFETCH(QString, toast);
    m_window = std::make_unique<LiveTestWindow>();
    m_window->show();
    QTRY_VERIFY(m_window->CodeWindow() && m_window->CodeWindow()->isVisible());
    m_window->CodeWindow()->Digit(0)->setValue(7);
    m_window->CodeWindow()->VerifyLiveCode(code);
    QTRY_COMPARE(m_window->ToastTexts(), QStringList{toast});
    QCOMPARE(m_window->CodeWindow()->Digit(0)->value(), -1);
    QVERIFY(m_window->CodeWindow()->isVisible());
    QCOMPARE(m_window->ConferenceId(), 0.0);
    QVERIFY(!m_window->LiveClient());
    QCOMPARE(m_service->ws().connectionUrls().size(), 0);
}

// A new code: a new client in place of the old one, and no presence from
// the earlier conference.
void TestLiveMainWindow::newCodeClearsPresenceAndReplacesClient()
{
    join();
    m_service->sendMessage(textConn(), QStringLiteral("LoginFinish"), QStringLiteral("1"));
    QTRY_COMPARE(m_window->StatusLabel()->text(), kPresent);
    const int oldText = textConn();

    m_window->OnClickLogin();
    join();
    QVERIFY(textConn() != oldText);
    QTRY_COMPARE(openSockets(), 2);
    QCOMPARE(m_window->StatusLabel()->text(), kChecking);
    m_window->UpdateTranslatorStatus();
    QCOMPARE(m_window->StatusLabel()->text(), kNobody);
    // The old client went without a toast or a reconnection.
    QCOMPARE(m_service->ws().connectionUrls().size(), 4);
    QVERIFY(m_window->ToastTexts().isEmpty());
}

// The first loss is mended at once, then the pauses double (1 s, 2 s, ...)
// up to the ceiling; one toast per outage; both sockets open again start
// the sequence over.
void TestLiveMainWindow::lostConnectionBacksOff()
{
    m_service->settings().set(QStringLiteral("live/reconnect_backoff_max_ms"), 8000);
    join();
    const QUrl base = m_service->ws().url(QStringLiteral("/"));
    m_service->ws().close();
    m_service->ws().closeClients();
    QTRY_COMPARE(m_window->ToastTexts(), QStringList{kLostToast});

    // The first attempt at once (refused: the server is gone), then waits.
    QTRY_VERIFY(m_window->ReconnectTimer()->isActive());
    QList<int> pauses;
    for (int i = 0; i < 5; ++i) {
        QTRY_VERIFY(m_window->ReconnectTimer()->isActive());
        pauses << m_window->ReconnectTimer()->interval();
        m_window->ReconnectTimer()->stop();
        m_window->OnReconnectTimeout();
    }
    QTRY_VERIFY(m_window->ReconnectTimer()->isActive());
    QCOMPARE(pauses, (QList<int>{1000, 2000, 4000, 8000, 8000}));
    QCOMPARE(m_window->ToastTexts(), QStringList{kLostToast});
    QCOMPARE(m_window->HeartbeatTimer()->isActive(), false);

    // The service is back: the next attempt opens both sockets.
    QVERIFY(m_service->ws().listen(quint16(base.port())));
    m_window->ReconnectTimer()->stop();
    m_window->OnReconnectTimeout();
    QTRY_COMPARE(openSockets(), 2);
    QTRY_COMPARE(m_service->texts(textConn()), Opening());
    QVERIFY(m_window->HeartbeatTimer()->isActive());

    // A new outage: a new toast and an attempt at once.
    const int attempts = m_service->ws().connectionUrls().size();
    m_service->ws().client(textConn())->close();
    QTRY_COMPARE(m_window->ToastTexts().size(), 2);
    QTRY_COMPARE(m_service->ws().connectionUrls().size(), attempts + 2);
    QVERIFY(!m_window->ReconnectTimer()->isActive());
}

// A stream that goes on across a reconnection starts over on the new
// binary socket with a header; nothing of the old stream precedes it.
void TestLiveMainWindow::reconnectWhileStreamingStartsWithHeader()
{
    join();
    click();
    QVERIFY(m_window->IsRunning());
    m_window->Capture(Pcm(2 * 6400, 2));
    const int oldBinary = binaryConn();
    QTRY_COMPARE(m_service->packetSizes(oldBinary).size(), 2);

    m_service->ws().client(textConn())->close();
    QTRY_COMPARE(m_service->connections(true).size(), 2);
    QTRY_COMPARE(openSockets(), 2);
    QTRY_COMPARE(m_service->texts(textConn()), Opening());
    QVERIFY(m_window->IsRunning());
    QVERIFY(m_window->PlayButton()->IsChecked());

    const QByteArray fed = Pcm(2 * 6400, 3);
    m_window->Capture(fed);
    QTRY_COMPARE(m_service->packetSizes(binaryConn()).size(), 2);
    QCOMPARE(m_service->audio(binaryConn()), (ZRASR::WavHeader() + fed).left(2 * 6400));
}

// Reports of a client that is no longer the window's are dropped, also
// those already on their way when it was replaced.
void TestLiveMainWindow::staleClientSignalsAreIgnored()
{
    join();
    QZrWebStompClient *old = m_window->LiveClient();
    emit old->webSocketDisConnected();
    emit old->msgReceived(QStringLiteral("LoginFinish"), 1);
    // Replaced before the window has seen them.
    m_window->OnTryConnect(FakeLiveService::kConferenceId, QStringLiteral("tok-1"));
    QTRY_COMPARE(m_service->connections(false).size(), 2);
    QTRY_COMPARE(m_service->texts(textConn()), Opening());
    QCoreApplication::processEvents();
    QCOMPARE(m_window->StatusLabel()->text(), kChecking);
    QVERIFY(m_window->ToastTexts().isEmpty());
    QCOMPARE(m_service->ws().connectionUrls().size(), 4);

    // A client silenced by the end of the speech.
    click();
    click();
    m_window->ConfirmBox()->OnClickOk();
    QZrWebStompClient *silenced = m_window->LiveClient();
    QVERIFY(silenced);
    emit silenced->webSocketDisConnected();
    emit silenced->msgReceived(QStringLiteral("LoginFinish"), 1);
    emit silenced->webSocketConnected();
    QCoreApplication::processEvents();
    QCOMPARE(m_window->StatusLabel()->text(), kChecking);
    QVERIFY(!m_window->ToastTexts().contains(kLostToast));
    QCOMPARE(m_service->ws().connectionUrls().size(), 4);
    QCOMPARE(m_service->texts(textConn()).count(Send("/application/conferenceSendMessage", "isLogin")), 1);
}

// A service that accepts the connection and never answers the handshake.
void TestLiveMainWindow::hungHandshakeTimesOut()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> accepted;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            accepted << socket;
    });
    m_service->settings().set(QStringLiteral("live/ws_base"),
                              QStringLiteral("ws://127.0.0.1:%1/").arg(silent.serverPort()));
    m_service->settings().set(QStringLiteral("live/handshake_timeout_ms"), 200);
    m_window = std::make_unique<LiveTestWindow>();
    m_window->show();
    QTRY_VERIFY(m_window->CodeWindow() && m_window->CodeWindow()->isVisible());
    m_window->CodeWindow()->VerifyLiveCode(QStringLiteral("123456"));
    QTRY_COMPARE(accepted.size(), 2);
    QTRY_COMPARE(m_window->ToastTexts(), QStringList{kLostToast});
    // Replaced at once: a second pair of connections.
    QTRY_COMPARE(accepted.size(), 4);
    // Then the next one waits.
    QTRY_VERIFY(m_window->ReconnectTimer()->isActive());
    QCOMPARE(m_window->ReconnectTimer()->interval(), 1000);
    QCOMPARE(m_window->ToastTexts(), QStringList{kLostToast});
}

void TestLiveMainWindow::refusedHandshakeIsALostConnection_data()
{
    QTest::addColumn<bool>("binaryRefused");
    QTest::newRow("text socket answered 503") << false;
    QTest::newRow("audio socket answered 503") << true;
}

// A handshake answered with an HTTP error while the service keeps the
// connection open: the attempt is lost at once (the handshake time-out is
// an hour here), the other socket of the attempt is closed at once, and the
// back-off decides when the next attempt comes: at once, then after 1 s.
void TestLiveMainWindow::refusedHandshakeIsALostConnection()
{
    QFETCH(bool, binaryRefused);
    // Held answers: the other socket has opened before the refusal comes.
    m_service->ws().refuseHandshake(binaryRefused ? QStringLiteral("/hts-lumet-binaryapi")
                                                  : QStringLiteral("/hts-lumet-api"),
                                    503, true);
    m_window = std::make_unique<LiveTestWindow>();
    m_window->SilenceSources();
    m_window->show();
    QTRY_VERIFY(m_window->CodeWindow() && m_window->CodeWindow()->isVisible());
    m_window->CodeWindow()->VerifyLiveCode(QStringLiteral("123456"));

    for (int attempt = 1; attempt <= 2; ++attempt) {
        QTRY_COMPARE(m_service->ws().refusedCount(), attempt);
        QTRY_COMPARE(m_service->connections(!binaryRefused).size(), attempt);
        QTRY_COMPARE(openSockets(), 1);
        QWebSocket *partner = m_service->ws().client(m_service->lastConnection(!binaryRefused));
        QSignalSpy partnerClosed(partner, &QWebSocket::disconnected);
        m_service->ws().answerHeldHandshakes();
        QTRY_COMPARE(partnerClosed.count(), 1);
        QTRY_COMPARE(m_service->ws().refusedClosedCount(), attempt);
        QCOMPARE(m_window->ToastTexts(), QStringList{kLostToast});
        if (attempt == 1) {
            // The first new attempt follows at once.
            QVERIFY(!m_window->ReconnectTimer()->isActive());
        }
    }
    // The second waits for the back-off's first pause, and then comes.
    QTRY_VERIFY(m_window->ReconnectTimer()->isActive());
    QCOMPARE(m_window->ReconnectTimer()->interval(), 1000);
    QCOMPARE(m_service->ws().refusedCount(), 2);
    QTRY_COMPARE(m_service->ws().refusedCount(), 3);
    QTRY_COMPARE(m_service->connections(!binaryRefused).size(), 3);
    // One toast for the whole outage.
    QVERIFY(m_window->ToastTexts().count(kLostToast) <= 1);
}

// The window must never show streaming while the audio goes nowhere.
void TestLiveMainWindow::lostBinarySocketIsALostConnection()
{
    join();
    click();
    const int oldText = textConn();
    m_service->ws().client(binaryConn())->close();
    QTRY_COMPARE(m_window->ToastTexts().count(kLostToast), 1);
    QTRY_COMPARE(m_service->connections(true).size(), 2);
    QTRY_COMPARE(openSockets(), 2);
    QVERIFY(textConn() != oldText);
    QTRY_COMPARE(m_service->texts(textConn()), Opening());
    QVERIFY(m_window->IsRunning());
    const QByteArray fed = Pcm(6400, 9);
    m_window->Capture(fed);
    QTRY_COMPARE(m_service->packetSizes(binaryConn()).size(), 1);
    QCOMPARE(m_service->audio(binaryConn()), (ZRASR::WavHeader() + fed).left(6400));
}

void TestLiveMainWindow::hotKeyStopsStreamingOnly_data()
{
    QTest::addColumn<bool>("streaming");
    QTest::newRow("streaming") << true;
    QTest::newRow("idle") << false;
}

// The stream stops, the conference and its sockets stay, no "EndSpeech".
void TestLiveMainWindow::hotKeyStopsStreamingOnly()
{
    QFETCH(bool, streaming);
    join();
    QZrWebStompClient *client = m_window->LiveClient();
    if (streaming) {
        click();
        QVERIFY(m_window->IsRunning());
    }
    m_service->sendMessage(textConn(), QStringLiteral("LoginFinish"), QStringLiteral("1"));
    QTRY_COMPARE(m_window->StatusLabel()->text(), kPresent);
    QSignalSpy stopped(m_window.get(), &ZRASR::QMainFrameWindow::stop);
    m_window->OnHotKey(ZRASR::QMainFrameWindow::kStopHotKeyId);
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!m_window->IsRunning());
    QVERIFY(!m_window->PlayButton()->IsChecked());
    QCOMPARE(m_window->StatusLabel()->text(), kChecking);
    QCOMPARE(m_window->LiveClient(), client);
    QCOMPARE(m_window->ConferenceId(), 1234567.0);
    QCOMPARE(openSockets(), 2);
    QVERIFY(m_window->HeartbeatTimer()->isActive());
    m_window->OnSocketTimeout();
    QTRY_COMPARE(m_service->texts(textConn()), Opening() << kTextHeartbeat);

    // Another id is not the stop key.
    click();
    QVERIFY(m_window->IsRunning());
    m_window->OnHotKey(ZRASR::QMainFrameWindow::kStopHotKeyId + 1);
    QVERIFY(m_window->IsRunning());
}

void TestLiveMainWindow::oneConfirmationBox()
{
    join();
    click();
    click();
    QPointer<ZRUI::QZrMessageBox> box = m_window->ConfirmBox();
    QVERIFY(box && box->isVisible());
    click();
    click();
    QCOMPARE(m_window->findChildren<ZRUI::QZrMessageBox *>().size(), 1);
    QCOMPARE(m_window->ConfirmBox(), box.data());

    // Cancel and the close icon keep streaming.
    box->OnClickCancle();
    QVERIFY(m_window->IsRunning());
    QVERIFY(m_window->PlayButton()->IsChecked());
    click();
    QVERIFY(box->isVisible());
    box->OnClickClose();
    QVERIFY(m_window->IsRunning());
    QCoreApplication::processEvents();
    QVERIFY(!m_service->texts(textConn()).contains(kEndSpeech));
}

void TestLiveMainWindow::endSpeechOnlyWhileConferenceIsCurrent()
{
    join();
    click();
    click();
    m_window->ConfirmBox()->OnClickOk();
    QTRY_COMPARE(m_service->texts(textConn()).count(kEndSpeech), 1);
    // A late confirmation: the conference has already ended.
    m_window->OnEndSpeech();
    m_window->OnSocketTimeout();
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QCOMPARE(m_service->texts(textConn()), Opening() << kEndSpeech);
    QVERIFY(!m_window->HeartbeatTimer()->isActive());
    // A start now asks for a code first.
    click();
    QVERIFY(!m_window->IsRunning());
    QVERIFY(m_window->CodeWindow()->isVisible());
}

// What was captured before a stop leaves before the stream ends, the last
// packet filled up with silence to the full size.
void TestLiveMainWindow::audioBeforeStopIsSent()
{
    join();
    click();
    const QByteArray fed = Pcm(6400 + 100, 4);
    m_window->Capture(fed);
    m_window->OnHotKey(ZRASR::QMainFrameWindow::kStopHotKeyId);
    QTRY_COMPARE(m_service->audio(binaryConn()), Padded(ZRASR::WavHeader() + fed));
    QCOMPARE(m_service->packetSizes(binaryConn()), (QList<int>{6400, 6400}));
    QCOMPARE(m_service->audio(binaryConn()).mid(6400), fed.right(144) + QByteArray(6400 - 144, '\0'));
}

void TestLiveMainWindow::everyStartBeginsWithHeader()
{
    join();
    QByteArray expected;
    for (int round = 0; round < 3; ++round) {
        click();
        const QByteArray fed = Pcm(6400 + 10, round);
        m_window->Capture(fed);
        m_window->OnHotKey(ZRASR::QMainFrameWindow::kStopHotKeyId);
        expected += Padded(ZRASR::WavHeader() + fed);
    }
    QTRY_COMPARE(m_service->audio(binaryConn()), expected);
    QCOMPARE(m_service->packetSizes(binaryConn()), (QList<int>{6400, 6400, 6400, 6400, 6400, 6400}));
}

void TestLiveMainWindow::closingStopsQuietlyWithoutEndSpeech()
{
    join();
    click();
    const QByteArray fed = Pcm(1000, 5);
    m_window->Capture(fed);
    QSignalSpy stopped(m_window.get(), &ZRASR::QMainFrameWindow::stop);
    QVERIFY(m_window->close());
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!m_window->IsRunning());
    // Quiet: the button and status keep their texts.
    QVERIFY(m_window->PlayButton()->IsChecked());
    QTRY_COMPARE(m_service->audio(binaryConn()), Padded(ZRASR::WavHeader() + fed));
    m_window.reset();
    QTRY_COMPARE(openSockets(), 0);
    QCOMPARE(m_service->texts(textConn()), Opening());
}

void TestLiveMainWindow::codeWindowFollowsTheWindow()
{
    m_window = std::make_unique<LiveTestWindow>();
    m_window->move(100, 50);
    m_window->show();
    QTRY_VERIFY(m_window->CodeWindow() && m_window->CodeWindow()->isVisible());
    ZRUI::QZrCodeInput *code = m_window->CodeWindow();
    const QSize difference = m_window->size() - code->size();
    QCOMPARE(code->pos(), QPoint(100 + difference.width() / 2, 50 + difference.height() / 2));

    m_window->move(300, 211);
    QTRY_COMPARE(code->pos(), QPoint(300 + difference.width() / 2, 211 + difference.height() / 2));

    code->hide();
    m_window->move(10, 10);
    QCoreApplication::processEvents();
    QVERIFY(!code->isVisible());
}

// A sound device added on the test command's PulseAudio server while
// streaming: the page stays as it is until the stream stops.
void TestLiveMainWindow::newDeviceWaitsForTheStreamToStop()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "no PULSE_SERVER: run through scripts/test.sh");
    m_service->settings().set(QStringLiteral("live/device_watch_ms"), 50);
    join();
    click();
    QVERIFY(m_window->IsRunning());
    const size_t rows = m_window->AudioRecords().size();
    const ZRASR::QAudioUserData *firstRow = m_window->AudioRecords().front();

    // A new sink brings a new recording input: its monitor.
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=parlane_live_window_test")});
    QVERIFY(pactl.waitForFinished(10000) && pactl.exitCode() == 0);
    QString module = QString::fromLatin1(pactl.readAllStandardOutput()).trimmed();
    const auto unload = qScopeGuard([&module] {
        if (!module.isEmpty())
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
    });
    QTRY_VERIFY(QAudioDeviceInfo::availableDevices(QAudio::AudioInput).size() >= int(rows));
    QSignalSpy ticks(m_window->DeviceTimer(), &QTimer::timeout);
    QTRY_VERIFY(ticks.size() >= 3);
    QCOMPARE(m_window->AudioRecords().size(), rows);
    QCOMPARE(m_window->AudioRecords().front(), firstRow);

    m_window->OnHotKey(ZRASR::QMainFrameWindow::kStopHotKeyId);
    QTRY_COMPARE(m_window->AudioRecords().size(), rows + 1);
    const QList<QRadioButton *> radios = m_window->TabWidget()->GetPage(0)->findChildren<QRadioButton *>();
    QCOMPARE(radios.size(), int(rows + 1));
    QVERIFY(std::any_of(radios.begin(), radios.end(), [](const QRadioButton *radio) {
        return radio->text().startsWith(QLatin1String("parlane_live_window_test"));
    }));

    // Unplugged again while idle: the page follows at once.
    QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), std::exchange(module, {})}),
             0);
    QTRY_COMPARE(m_window->AudioRecords().size(), rows);
}

// Checks without news cost no walk of Qt's device enumeration.
void TestLiveMainWindow::deviceWatchAsksTheSoundServer()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "no PULSE_SERVER: run through scripts/test.sh");
    m_window = std::make_unique<LiveTestWindow>();
    QTRY_VERIFY(m_window->SourceWatch().IsWatching());
    const std::vector<ZRASR::QAudioUserData *> rows = m_window->AudioRecords();
    for (int i = 0; i < 3; ++i)
        m_window->OnCheckAudioDevice();
    QCOMPARE(m_window->SourceWatch().Walks(), 0);
    QVERIFY(m_window->AudioRecords() == rows);
}

// Every row captures in the meter's longer blocks; the streaming source in
// the session's short ones while the stream runs.
void TestLiveMainWindow::captureBlocksFollowTheStream()
{
    m_service->settings().set(QStringLiteral("audio/meter_block_ms"), 90);
    m_service->settings().set(QStringLiteral("audio/session_block_ms"), 30);
    m_window = std::make_unique<LiveTestWindow>();
    m_window->show();
    const ZRASR::QAudioUserData *chosen = ZRASR::QAudioUserData::Selected(m_window->AudioRecords());
    QVERIFY(chosen);
    const auto expectBlocks = [this, chosen](bool streaming) {
        for (const ZRASR::QAudioUserData *record : m_window->AudioRecords()) {
            if (record->device->BlockDuration() != (streaming && record == chosen ? 30 : 90))
                return false;
        }
        return true;
    };
    QVERIFY(expectBlocks(false));

    join();
    click();
    QVERIFY(m_window->IsRunning());
    QVERIFY(expectBlocks(true));

    m_window->OnHotKey(ZRASR::QMainFrameWindow::kStopHotKeyId);
    QVERIFY(!m_window->IsRunning());
    QVERIFY(expectBlocks(false));
}

QTEST_MAIN(TestLiveMainWindow)
#include "tst_livemainwindow.moc"
