// The whole road with the real ParlaneLive program: it starts on the X server
// of the test command against parlane_fake_services, the six digits of the
// live code are typed into its code window, both sockets open and the
// service's translator announces himself. A click on the start button
// streams the venue: speech made by espeak-ng enters through the PulseAudio
// test server's pipe source. What the program sent is checked where it
// arrived, in the fake services' log; the presence text on a screenshot.
// The confirmation box ends the speech; the close icon ends the program.

#include "DesktopTools.h"
#include "FakeServicesProcess.h"
#include "SpeechFeeder.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kStepTimeout = 30000;
constexpr int kPacketSize = 6400;
constexpr int kHeaderSize = 44;
constexpr int kHeartbeatMs = 1000;

const char kSpeech[] = "Good morning everyone. The speaker of the venue welcomes the remote interpreters.";
const char kLiveCode[] = "123456";
const char kConference[] = "1234567";

const QString kMainWindowTitle = QStringLiteral("^Vosker同传现场端$");

// The main window's 800×600 content sits inside a 16-pixel margin, the
// panel 20 pixels in from each side. Under the 55-pixel title bar and 9
// pixels of space the content row (354 pixels high: 600 less the title bar,
// the spaces of 9 and 25 pixels and the 157-pixel tabs) holds the status
// label and, centred in its column, the 146×83 start button.
const QPoint kStartButton(16 + 800 - 20 - 146 / 2, 16 + 55 + 9 + 354 / 2);
const QPoint kCloseIcon(16 + 800 - 20 - 20 / 2, 16 + 55 / 2);
const QRect kStatusLabel(16 + 20, 16 + 55 + 9, 584, 354);
// The code window and the confirmation box, with their shadow margins.
const QSize kCodeWindowSize(362, 262);
const QSize kConfirmBoxSize(392, 206);

// Pixels of the status text's brown (#764500) on the grey label.
int BrownPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            count += colour.red() > 80 && colour.red() < 160 && colour.green() > 40 && colour.green() < 100
                    && colour.blue() < 40
                ? 1
                : 0;
        }
    }
    return count;
}

// The centre of the pixels of one colour, or a null point.
QPoint CentreOf(const QImage &image, const QColor &wanted)
{
    qint64 sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (qAbs(colour.red() - wanted.red()) < 12 && qAbs(colour.green() - wanted.green()) < 12
                && qAbs(colour.blue() - wanted.blue()) < 12) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    return n < 100 ? QPoint() : QPoint(int(sx / n), int(sy / n));
}

QString Frame(const QString &text)
{
    return text + QChar(0);
}

QString SendFrame(const QString &destination, const QString &message)
{
    return Frame(QStringLiteral("SEND\ndestination:%1/%2\n\n"
                                "{ \"message\":\"%3\",\"fromUser\":\"from\",\"destUser\":\"to\"}")
                     .arg(destination, QLatin1String(kConference), message));
}

} // namespace

class TestParlaneLiveEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void typedCodeIsVerified();
    void socketsOpenWithTheirFrames();
    void presenceIsShown();
    void startStreamsTheFedSpeech();
    void heartbeatsOnBothSockets();
    void hotKeyStopsStreamingOnly();
    void restartBeginsWithHeader();
    void confirmedEndSendsEndSpeech();
    void closeIconEndsTheProgram();

private:
    void startParlaneLive();
    QString mainWindow();
    // The program's visible window of that size, or "".
    QString windowOfSize(const QSize &size);
    QList<QJsonObject> liveEvents(const QString &event) const;
    QList<QJsonObject> ofConnection(const QList<QJsonObject> &events, int connection) const;
    QStringList frames(int connection) const;
    QString diagnostics() const;

    QTemporaryDir m_home;
    QString m_fifo;
    QByteArray m_speech;
    FakeServicesProcess m_services;
    QProcess m_live;
    SpeechFeeder m_feeder;
    int m_textConnection = -1;
    int m_binaryConnection = -1;
    int m_brownBefore = 0;
    bool m_failed = false;
};

void TestParlaneLiveEndToEnd::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no DISPLAY: run through scripts/test.sh");
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "no PULSE_SERVER: run through scripts/test.sh");
    m_fifo = qEnvironmentVariable("PARLANE_TEST_AUDIO_FIFO");
    QVERIFY2(!m_fifo.isEmpty(), "no PARLANE_TEST_AUDIO_FIFO: run through scripts/test.sh");
    QVERIFY(m_home.isValid());
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());

    m_speech = MakeSpeech(m_home.path(), QLatin1String(kSpeech));
    QVERIFY(m_speech.size() >= 4 * SpeechFeeder::BytesPerSecond);
    QVERIFY2(m_services.start({QStringLiteral("--live-code"), QLatin1String(kLiveCode)}),
             qPrintable(m_services.errorText()));
    startParlaneLive();
}

void TestParlaneLiveEndToEnd::startParlaneLive()
{
    const QString folder = m_home.filePath(QStringLiteral("live"));
    QVERIFY(QDir().mkpath(folder));

    // The services' settings, with a heartbeat short enough to be seen.
    const QString settings = QDir(folder).filePath(QStringLiteral("settings.ini"));
    QVERIFY(QFile::copy(m_services.settingsPath(), settings));
    {
        QSettings file(settings, QSettings::IniFormat);
        file.setIniCodec("UTF-8");
        file.setValue(QStringLiteral("live/heartbeat_ms"), kHeartbeatMs);
    }

    QVERIFY(StartProgram(m_live, QStringLiteral(PARLANE_LIVE_PROGRAM), folder, settings));
}

void TestParlaneLiveEndToEnd::cleanup()
{
    if (QTest::currentTestFailed() && !m_failed) {
        m_failed = true;
        SaveScreen(QStringLiteral("tst_parlanelive_e2e-failure.png"));
        qWarning("%s", qPrintable(diagnostics()));
    }
}

void TestParlaneLiveEndToEnd::cleanupTestCase()
{
    m_feeder.stop();
    EndProgram(m_live);
    if (m_services.httpPort() != 0)
        QVERIFY(m_services.stop());
}

// The delayed start shows the code window over the main window; the six
// digits typed there are checked with the service.
void TestParlaneLiveEndToEnd::typedCodeIsVerified()
{
    const QString window = mainWindow();
    QVERIFY(!window.isEmpty());
    QCOMPARE(WindowGeometry(window).size(), QSize(832, 632));
    QTRY_VERIFY_WITH_TIMEOUT(!m_services.events(QStringLiteral("update"), QStringLiteral("manifest")).isEmpty(),
                             kStepTimeout);
    QCOMPARE(m_services.events(QStringLiteral("update"), QStringLiteral("manifest")).first()
                 .value(QLatin1String("path")).toString(),
             QStringLiteral("/apps/update_res/zrASRupdate/zrASRLiveupdate.xml"));

    QString code;
    QTRY_VERIFY_WITH_TIMEOUT(!(code = windowOfSize(kCodeWindowSize)).isEmpty(), kStepTimeout);
    // Centred over the main window.
    const QRect main = WindowGeometry(window);
    const QRect codeFrame = WindowGeometry(code);
    QCOMPARE(codeFrame.topLeft(), main.topLeft() + QPoint((main.width() - codeFrame.width()) / 2,
                                                          (main.height() - codeFrame.height()) / 2));

    // The status text before anybody is there, for the presence check.
    m_brownBefore = BrownPixels(Grab(window, kStatusLabel).copy(0, 0, kStatusLabel.width(), kStatusLabel.height()));
    QVERIFY(m_brownBefore > 100);

    QVERIFY(Run(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), code}).ok);
    QVERIFY(Run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), code}).ok);
    QVERIFY(Run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("150"),
                                            QLatin1String(kLiveCode)})
                .ok);

    QTRY_VERIFY_WITH_TIMEOUT(!m_services.events(QStringLiteral("live"), QStringLiteral("verify")).isEmpty(),
                             kStepTimeout);
    const QList<QJsonObject> checks = m_services.events(QStringLiteral("live"), QStringLiteral("verify"));
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks.first().value(QLatin1String("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(checks.first().value(QLatin1String("body")).toString(), QStringLiteral("userConferenceLiveCode=123456"));
    QCOMPARE(checks.first().value(QLatin1String("content_type")).toString(),
             QStringLiteral("application/x-www-form-urlencoded"));
    QCOMPARE(checks.first().value(QLatin1String("error_code")).toInt(), 201);
    // An accepted code hides the window.
    QTRY_VERIFY_WITH_TIMEOUT(windowOfSize(kCodeWindowSize).isEmpty(), kStepTimeout);
}

// Both sockets with the token, the text socket's opening frames in order.
void TestParlaneLiveEndToEnd::socketsOpenWithTheirFrames()
{
    QTRY_VERIFY_WITH_TIMEOUT(liveEvents(QStringLiteral("connect")).size() >= 2, kStepTimeout);
    const QList<QJsonObject> connects = liveEvents(QStringLiteral("connect"));
    QCOMPARE(connects.size(), 2);
    for (const QJsonObject &connection : connects) {
        QVERIFY(connection.value(QLatin1String("token_ok")).toBool());
        if (connection.value(QLatin1String("socket")).toString() == QLatin1String("binary")) {
            m_binaryConnection = connection.value(QLatin1String("conn")).toInt();
            QVERIFY(connection.value(QLatin1String("conference_ok")).toBool());
            QCOMPARE(connection.value(QLatin1String("type")).toString(), QStringLiteral("source"));
        } else {
            m_textConnection = connection.value(QLatin1String("conn")).toInt();
        }
    }
    QVERIFY(m_textConnection > 0 && m_binaryConnection > 0);

    const QStringList opening{
        Frame(QStringLiteral("CONNECT\naccept-version:1.2\n\n")),
        Frame(QStringLiteral("SUBSCRIBE\ndestination:/topic/conference/source/1234567\nid:0\n\n")),
        Frame(QStringLiteral("SUBSCRIBE\ndestination:/conference/receiveTranslatorMessage/1234567\nid:1\n\n")),
        SendFrame(QStringLiteral("/application/conferenceSendMessage"), QStringLiteral("isLogin")),
    };
    QTRY_VERIFY_WITH_TIMEOUT(frames(m_textConnection).size() >= 4, kStepTimeout);
    QCOMPARE(frames(m_textConnection).mid(0, 4), opening);
}

// The service's translator answers "isLogin"; the label says he is there:
// its shorter text leaves fewer brown pixels.
void TestParlaneLiveEndToEnd::presenceIsShown()
{
    const QString window = mainWindow();
    QVERIFY(!window.isEmpty());
    int brown = m_brownBefore;
    QTRY_VERIFY_WITH_TIMEOUT((brown = BrownPixels(Grab(window, kStatusLabel))) < m_brownBefore * 3 / 4,
                             kStepTimeout);
    Grab(window, kStatusLabel).save(QStringLiteral("tst_parlanelive_e2e-presence.png"));
    // "远程译员已就位" has 7 of the 12 characters of "正在检测远程译员是否就位".
    QVERIFY2(brown > m_brownBefore * 2 / 5,
             qPrintable(QStringLiteral("%1 brown pixels, %2 before").arg(brown).arg(m_brownBefore)));
}

// The stream begins with the WAV header; the speech follows in 6400-byte
// packets, sample for sample as it was fed.
void TestParlaneLiveEndToEnd::startStreamsTheFedSpeech()
{
    const QString window = mainWindow();
    QVERIFY(ClickIn(window, kStartButton));
    QTRY_VERIFY_WITH_TIMEOUT(!m_services.events(QStringLiteral("usage"), QStringLiteral("report")).isEmpty(),
                             kStepTimeout);
    const QList<QJsonObject> reports = m_services.events(QStringLiteral("usage"), QStringLiteral("report"));
    QCOMPARE(reports.size(), 1);
    QStringList pairs;
    for (const QJsonValue &pair : reports.first().value(QLatin1String("pairs")).toArray())
        pairs << pair.toArray().at(0).toString() + QLatin1Char('=') + pair.toArray().at(1).toString();
    QCOMPARE(pairs.size(), 5);
    QVERIFY(pairs.at(0).startsWith(QLatin1String("rnd=")));
    QCOMPARE(pairs.at(1), QStringLiteral("ver=1.0.0.0"));
    QVERIFY(pairs.at(2).startsWith(QLatin1String("id=")));
    QCOMPARE(pairs.mid(3), (QStringList{QStringLiteral("action=in_lumet"), QStringLiteral("from=inputDev")}));

    QVERIFY2(m_feeder.start(m_fifo, m_speech), qPrintable(m_feeder.errorText()));
    const int seconds = (m_speech.size() + SpeechFeeder::BytesPerSecond - 1) / SpeechFeeder::BytesPerSecond;
    QTRY_VERIFY_WITH_TIMEOUT(m_feeder.isFinished(), (seconds + 30) * 1000);
    QCOMPARE(m_feeder.bytesWritten(), qint64(m_speech.size()));

    const auto received = [this] {
        const QList<QJsonObject> audio = ofConnection(liveEvents(QStringLiteral("audio")), m_binaryConnection);
        return audio.isEmpty() ? 0 : audio.last().value(QLatin1String("pcm_total")).toInt();
    };
    QTRY_VERIFY_WITH_TIMEOUT(received() > m_speech.size() + kHeaderSize - 2 * kPacketSize, kStepTimeout);

    const QList<QJsonObject> audio = ofConnection(liveEvents(QStringLiteral("audio")), m_binaryConnection);
    QVERIFY(!audio.isEmpty());
    QCOMPARE(audio.first().value(QLatin1String("header_bytes")).toInt(), kHeaderSize);
    QByteArray pcm;
    for (int i = 0; i < audio.size(); ++i) {
        const QJsonObject &packet = audio.at(i);
        QCOMPARE(packet.value(QLatin1String("bytes")).toInt(), kPacketSize);
        if (i > 0)
            QCOMPARE(packet.value(QLatin1String("header_bytes")).toInt(), 0);
        pcm += QByteArray::fromBase64(packet.value(QLatin1String("pcm")).toString().toLatin1());
    }
    QCOMPARE(pcm.size(), audio.size() * kPacketSize - kHeaderSize);
    // Sample for sample what the pipe source was fed, from its first sample.
    QVERIFY2(pcm == m_speech.left(pcm.size()), "the packets do not carry the fed speech");
    QVERIFY(Peak(pcm) > 1000);
}

// A SEND on the text socket and {"Live":"true"} on the binary socket, again
// and again.
void TestParlaneLiveEndToEnd::heartbeatsOnBothSockets()
{
    QTRY_VERIFY_WITH_TIMEOUT(ofConnection(liveEvents(QStringLiteral("keepalive")), m_binaryConnection).size() >= 2,
                             kStepTimeout);
    for (const QJsonObject &keepAlive : ofConnection(liveEvents(QStringLiteral("keepalive")), m_binaryConnection))
        QCOMPARE(keepAlive.value(QLatin1String("text")).toString(), QStringLiteral(R"({"Live":"true"})"));
    const QString heartbeat
        = SendFrame(QStringLiteral("/application/clientSendHeartbeatMessage"), QStringLiteral("Live:true"));
    QVERIFY(frames(m_textConnection).count(heartbeat) >= 2);
    // Nothing else on the text socket so far.
    QCOMPARE(frames(m_textConnection).mid(4).count(heartbeat), frames(m_textConnection).size() - 4);
}

// Ctrl+Alt+C stops streaming and stays in the conference: the status text
// is the checking one again, no "EndSpeech", the sockets stay and keep alive.
void TestParlaneLiveEndToEnd::hotKeyStopsStreamingOnly()
{
    const QString window = mainWindow();
    QVERIFY(!window.isEmpty());
    QVERIFY(Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+c")}).ok);
    QTRY_VERIFY_WITH_TIMEOUT(BrownPixels(Grab(window, kStatusLabel)) > m_brownBefore * 9 / 10, kStepTimeout);

    const int keepAlives = ofConnection(liveEvents(QStringLiteral("keepalive")), m_binaryConnection).size();
    QTRY_VERIFY_WITH_TIMEOUT(ofConnection(liveEvents(QStringLiteral("keepalive")), m_binaryConnection).size()
                                 > keepAlives,
                             kStepTimeout);
    QVERIFY(liveEvents(QStringLiteral("closed")).isEmpty());
    QCOMPARE(liveEvents(QStringLiteral("connect")).size(), 2);
    const QString heartbeat
        = SendFrame(QStringLiteral("/application/clientSendHeartbeatMessage"), QStringLiteral("Live:true"));
    QCOMPARE(frames(m_textConnection).mid(4).count(heartbeat), frames(m_textConnection).size() - 4);
    QCOMPARE(m_live.state(), QProcess::Running);
}

// A new start streams again on the same socket, beginning with a header.
void TestParlaneLiveEndToEnd::restartBeginsWithHeader()
{
    const int before = ofConnection(liveEvents(QStringLiteral("audio")), m_binaryConnection).size();
    QVERIFY(ClickIn(mainWindow(), kStartButton));
    QTRY_VERIFY_WITH_TIMEOUT(m_services.events(QStringLiteral("usage"), QStringLiteral("report")).size() == 2,
                             kStepTimeout);
    const QByteArray fed = m_speech.left(2 * SpeechFeeder::BytesPerSecond);
    QVERIFY2(m_feeder.start(m_fifo, fed), qPrintable(m_feeder.errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(m_feeder.isFinished(), kStepTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(ofConnection(liveEvents(QStringLiteral("audio")), m_binaryConnection).size() > before + 1,
                             kStepTimeout);
    const QJsonObject first = ofConnection(liveEvents(QStringLiteral("audio")), m_binaryConnection).at(before);
    QCOMPARE(first.value(QLatin1String("header_bytes")).toInt(), kHeaderSize);
    QCOMPARE(QByteArray::fromBase64(first.value(QLatin1String("pcm")).toString().toLatin1()),
             fed.left(kPacketSize - kHeaderSize));
}

// The start button asks first; its OK sends "EndSpeech" and the stream ends.
void TestParlaneLiveEndToEnd::confirmedEndSendsEndSpeech()
{
    const QString window = mainWindow();
    QVERIFY(ClickIn(window, kStartButton));
    QString box;
    QTRY_VERIFY_WITH_TIMEOUT(!(box = windowOfSize(kConfirmBoxSize)).isEmpty(), kStepTimeout);
    const QRect frame = WindowGeometry(box);
    const QImage shot = Grab(box, QRect(QPoint(0, 0), frame.size()));
    shot.save(QStringLiteral("tst_parlanelive_e2e-confirm.png"));
    // The red OK button "确认结束直播" beside the green cancel button.
    const QPoint ok = CentreOf(shot, QColor(255, 103, 111));
    QVERIFY2(!ok.isNull(), "no OK button in the confirmation box");
    QVERIFY(ClickIn(box, ok));

    const QString endSpeech = SendFrame(QStringLiteral("/application/conferenceSendMessage"), QStringLiteral("EndSpeech"));
    QTRY_VERIFY_WITH_TIMEOUT(frames(m_textConnection).contains(endSpeech), kStepTimeout);
    QCOMPARE(frames(m_textConnection).count(endSpeech), 1);
    QTRY_VERIFY_WITH_TIMEOUT(windowOfSize(kConfirmBoxSize).isEmpty(), kStepTimeout);

    // Nothing more is streamed or kept alive: the conference is over here.
    const int packets = ofConnection(liveEvents(QStringLiteral("audio")), m_binaryConnection).size();
    const int keepAlives = ofConnection(liveEvents(QStringLiteral("keepalive")), m_binaryConnection).size();
    QTest::qWait(3 * kHeartbeatMs);
    QCOMPARE(ofConnection(liveEvents(QStringLiteral("audio")), m_binaryConnection).size(), packets);
    QCOMPARE(ofConnection(liveEvents(QStringLiteral("keepalive")), m_binaryConnection).size(), keepAlives);
    QCOMPARE(m_live.state(), QProcess::Running);
}

// Closing the main window ends the program cleanly; its sockets close.
void TestParlaneLiveEndToEnd::closeIconEndsTheProgram()
{
    const QString window = mainWindow();
    QVERIFY(!window.isEmpty());
    QVERIFY(ClickIn(window, kCloseIcon));
    QVERIFY2(m_live.waitForFinished(kStepTimeout), "ParlaneLive still runs after its window was closed");
    QCOMPARE(m_live.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_live.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(liveEvents(QStringLiteral("closed")).size() == 2, kStepTimeout);
    QCOMPARE(liveEvents(QStringLiteral("connect")).size(), 2);
}

QString TestParlaneLiveEndToEnd::mainWindow()
{
    QString window;
    const bool found = QTest::qWaitFor(
        [&] { return !(window = FindWindow(m_live.processId(), kMainWindowTitle)).isEmpty(); }, kStepTimeout);
    return found ? window : QString();
}

QString TestParlaneLiveEndToEnd::windowOfSize(const QSize &size)
{
    for (const QString &window : FindWindows(m_live.processId(), QStringLiteral(".*"))) {
        if (WindowGeometry(window.trimmed()).size() == size)
            return window.trimmed();
    }
    return QString();
}

QList<QJsonObject> TestParlaneLiveEndToEnd::liveEvents(const QString &event) const
{
    return m_services.events(QStringLiteral("live"), event);
}

QList<QJsonObject> TestParlaneLiveEndToEnd::ofConnection(const QList<QJsonObject> &events, int connection) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &event : events) {
        if (event.value(QLatin1String("conn")).toInt() == connection)
            out << event;
    }
    return out;
}

QStringList TestParlaneLiveEndToEnd::frames(int connection) const
{
    QStringList out;
    for (const QJsonObject &frame : ofConnection(liveEvents(QStringLiteral("frame")), connection))
        out << frame.value(QLatin1String("raw")).toString();
    return out;
}

QString TestParlaneLiveEndToEnd::diagnostics() const
{
    return Diagnostics(QStringLiteral("ParlaneLive"), m_home.filePath(QStringLiteral("live")),
                       {QStringLiteral("output.txt")}, m_services.logPath());
}

QTEST_MAIN(TestParlaneLiveEndToEnd)
#include "tst_parlanelive_e2e.moc"
