// The whole road, with the real Parlane program: it starts on the X server of
// the test command against parlane_fake_services, signs in through a seeded
// login history, and a click on its start button begins a session. Speech
// made by espeak-ng enters through the PulseAudio test server's pipe source.
// What the program sent is checked where it arrived, in the fake services'
// log; the subtitles are checked on a screenshot. The hot key stops the
// session, the close icon ends the program.

#include "DesktopTools.h"
#include "FakeServicesProcess.h"
#include "SpeechFeeder.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// The parts of the road, each a few seconds at most on a loaded machine.
constexpr int kStepTimeout = 30000;

// A 200 ms packet whose loudest sample is above this carries speech.
constexpr int kSpeechPeak = 1000;
constexpr int kPacketSize = 6400;

// Long enough for the scripted recognizer to finish two sentences.
const char kSpeech[] = "Good morning everyone. Welcome to the local fake services. "
                       "Every second of speech adds a word. Thank you for listening.";

// The sentences the fake recognizer "hears", one word a second.
const QStringList kScript{
    QStringLiteral("Good morning everyone"),
    QStringLiteral("welcome to the local fake services"),
    QStringLiteral("every second of speech adds a word"),
    QStringLiteral("thank you for listening"),
};

// The main window; the subtitle windows are "Vosker同传字幕".
const QString kMainWindowTitle = QStringLiteral("^Vosker同传$");
const QString kSubtitleWindowTitle = QStringLiteral("^Vosker同传字幕$");

// Centres of the start button (top of the column right of the preview) and
// of the close icon (right end of the 55-pixel title bar) in the main
// window: its 800×600 content sits inside a 16-pixel margin, the panel
// inside 20 pixels on each side.
const QPoint kStartButton(16 + 800 - 20 - 146 / 2, 16 + 55 + 83 / 2);
const QPoint kCloseIcon(16 + 800 - 20 - 20 / 2, 16 + 55 / 2);
// The 28×28 avatar left of the help, minimise and close icons: grey while
// signed out, a red figure once signed in.
const QRect kAvatar(16 + 800 - 20 - 20 - 10 - 20 - 10 - 20 - 12 - 28, 16 + (55 - 28) / 2, 28, 28);

int RedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            count += colour.red() > 180 && colour.green() < 120 && colour.blue() < 120 ? 1 : 0;
        }
    }
    return count;
}

// How many packet-sized pieces of the stream carry speech.
int LoudPackets(const QByteArray &pcm)
{
    int count = 0;
    for (int offset = 0; offset < pcm.size(); offset += kPacketSize)
        count += Peak(pcm.mid(offset, kPacketSize)) > kSpeechPeak ? 1 : 0;
    return count;
}

// The distinct colours of an image.
int ColourCount(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            colours.insert(line[x]);
    }
    return colours.size();
}

} // namespace

class TestParlaneEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void signsInThroughSeededHistory();
    void startButtonOpensSignedRecognizerStream();
    void spokenAudioReachesTheRecognizer();
    void sentencesAreTranslatedInOrder();
    void subtitleWindowShowsText();
    void sessionStartIsReported();
    void hotKeyEndsTheStream();
    void closeIconEndsTheProgram();

private:
    bool makeSpeech();
    void startParlane();
    QString mainWindow();
    QList<QJsonObject> zrEvents(const QString &event) const;
    QString diagnostics() const;

    QTemporaryDir m_home;
    QString m_fifo;
    QByteArray m_speech;
    FakeServicesProcess m_services;
    QProcess m_parlane;
    SpeechFeeder m_feeder;
    int m_connection = -1;
    bool m_failed = false;
};

void TestParlaneEndToEnd::initTestCase()
{
    // The test command provides the X server and the PulseAudio test server.
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no DISPLAY: run through scripts/test.sh");
    QVERIFY2(!qEnvironmentVariableIsEmpty("PULSE_SERVER"), "no PULSE_SERVER: run through scripts/test.sh");
    m_fifo = qEnvironmentVariable("PARLANE_TEST_AUDIO_FIFO");
    QVERIFY2(!m_fifo.isEmpty(), "no PARLANE_TEST_AUDIO_FIFO: run through scripts/test.sh");
    QVERIFY(m_home.isValid());

    // One private home for both programs: the services seed its login history.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());

    QVERIFY(makeSpeech());
    QVERIFY2(m_services.start({QStringLiteral("--seed-login")}), qPrintable(m_services.errorText()));
    startParlane();
}

// Speech made now, as the pipe source takes it: 16 kHz mono 16-bit.
bool TestParlaneEndToEnd::makeSpeech()
{
    m_speech = MakeSpeech(m_home.path(), QLatin1String(kSpeech));
    // Enough for two of the scripted sentences.
    return m_speech.size() >= 9 * SpeechFeeder::BytesPerSecond && LoudPackets(m_speech) > 10;
}

void TestParlaneEndToEnd::startParlane()
{
    // A working folder of its own: the trace "log.txt" goes there.
    QVERIFY(StartProgram(m_parlane, QStringLiteral(PARLANE_PROGRAM), m_home.filePath(QStringLiteral("parlane")),
                         m_services.settingsPath()));
}

void TestParlaneEndToEnd::cleanup()
{
    if (QTest::currentTestFailed() && !m_failed) {
        m_failed = true;
        SaveScreen(QStringLiteral("tst_parlane_e2e-failure.png"));
        qWarning("%s", qPrintable(diagnostics()));
    }
}

void TestParlaneEndToEnd::cleanupTestCase()
{
    m_feeder.stop();
    EndProgram(m_parlane);
    if (m_services.httpPort() != 0)
        QVERIFY(m_services.stop());
}

// The delayed start asks for the update manifest and signs in with the
// token of the seeded history; the avatar shows it.
void TestParlaneEndToEnd::signsInThroughSeededHistory()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_services.events(QStringLiteral("account"), QStringLiteral("auto_login")).isEmpty(),
                             kStepTimeout);
    const QJsonObject login = m_services.events(QStringLiteral("account"), QStringLiteral("auto_login")).first();
    QVERIFY(login.value(QLatin1String("token_ok")).toBool());
    QVERIFY(login.value(QLatin1String("keyfrom_ok")).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!m_services.events(QStringLiteral("update"), QStringLiteral("manifest")).isEmpty(),
                             kStepTimeout);
    QVERIFY(!m_services.events(QStringLiteral("update"), QStringLiteral("manifest")).first()
                 .value(QLatin1String("offered"))
                 .toBool());

    const QString window = mainWindow();
    QVERIFY(!window.isEmpty());
    // Away from the avatar, whose hover ring is red as well.
    QVERIFY(Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}).ok);
    QTRY_VERIFY_WITH_TIMEOUT(RedPixels(Grab(window, kAvatar)) > 50, kStepTimeout);
}

// A synthetic click on "开始同传" opens the English recognizer's stream with
// a URL signed by the settings' key.
void TestParlaneEndToEnd::startButtonOpensSignedRecognizerStream()
{
    const QString window = mainWindow();
    QVERIFY(!window.isEmpty());
    // The window is the 800×600 content inside a 16-pixel shadow margin.
    QCOMPARE(WindowGeometry(window).size(), QSize(832, 632));
    QVERIFY(ClickIn(window, kStartButton));

    QTRY_VERIFY_WITH_TIMEOUT(!zrEvents(QStringLiteral("connect")).isEmpty(), kStepTimeout);
    const QList<QJsonObject> connects = zrEvents(QStringLiteral("connect"));
    QCOMPARE(connects.size(), 1);
    const QJsonObject connection = connects.first();
    QVERIFY(connection.value(QLatin1String("verified")).toBool());
    QVERIFY(connection.value(QLatin1String("app_key_ok")).toBool());
    QVERIFY(connection.value(QLatin1String("sign_ok")).toBool());
    QVERIFY(qAbs(connection.value(QLatin1String("curtime_skew")).toInt()) < 60);
    QCOMPARE(connection.value(QLatin1String("language")).toString(), QStringLiteral("en"));
    QCOMPARE(connection.value(QLatin1String("params")).toObject().value(QLatin1String("rate")).toString(),
             QStringLiteral("16000"));
    m_connection = connection.value(QLatin1String("conn")).toInt();
}

// The stream begins with a WAV header; the speech follows in 6400-byte
// packets, loud where the speech is.
void TestParlaneEndToEnd::spokenAudioReachesTheRecognizer()
{
    QVERIFY(m_connection >= 0);
    QVERIFY2(m_feeder.start(m_fifo, m_speech), qPrintable(m_feeder.errorText()));
    const int seconds = (m_speech.size() + SpeechFeeder::BytesPerSecond - 1) / SpeechFeeder::BytesPerSecond;
    QTRY_VERIFY_WITH_TIMEOUT(m_feeder.isFinished(), (seconds + 30) * 1000);
    QCOMPARE(m_feeder.bytesWritten(), qint64(m_speech.size()));

    // Every whole packet of the stream has arrived; the rest of the last
    // one waits for more sound.
    const auto received = [this] {
        const QList<QJsonObject> audio = FakeServicesProcess::ofConnection(zrEvents(QStringLiteral("audio")), m_connection);
        return audio.isEmpty() ? 0 : audio.last().value(QLatin1String("pcm_total")).toInt();
    };
    QTRY_VERIFY_WITH_TIMEOUT(received() > m_speech.size() - kPacketSize, kStepTimeout);

    const QList<QJsonObject> headers = zrEvents(QStringLiteral("wav_header"));
    QCOMPARE(headers.size(), 1);
    const QJsonObject header = headers.first();
    QVERIFY(header.value(QLatin1String("riff")).toBool());
    QVERIFY(header.value(QLatin1String("data_tag")).toBool());
    QCOMPARE(header.value(QLatin1String("format")).toInt(), 1);
    QCOMPARE(header.value(QLatin1String("rate")).toInt(), 16000);
    QCOMPARE(header.value(QLatin1String("channels")).toInt(), 1);
    QCOMPARE(header.value(QLatin1String("bits")).toInt(), 16);

    const QList<QJsonObject> audio = FakeServicesProcess::ofConnection(zrEvents(QStringLiteral("audio")), m_connection);
    QVERIFY(!audio.isEmpty());
    QCOMPARE(audio.first().value(QLatin1String("header_bytes")).toInt(), 44);
    // The packets carry the speech as it was fed, from its first sample:
    // the loudness of each is that of the same stretch of the speech.
    const QByteArray stream = QByteArray(44, '\0') + m_speech;
    int loud = 0;
    for (int i = 0; i < audio.size(); ++i) {
        const QJsonObject &packet = audio.at(i);
        QCOMPARE(packet.value(QLatin1String("bytes")).toInt(), kPacketSize);
        const int peak = packet.value(QLatin1String("peak")).toInt();
        const int fed = Peak(stream.mid(i * kPacketSize, kPacketSize));
        QVERIFY2(peak == fed, qPrintable(QStringLiteral("packet %1 peaks at %2, the speech there at %3")
                                             .arg(i + 1)
                                             .arg(peak)
                                             .arg(fed)));
        loud += peak > kSpeechPeak ? 1 : 0;
    }
    QVERIFY(loud > 10);
}

// The finished sentences are sent for translation in the order they were
// heard, each answered with the service's transform.
void TestParlaneEndToEnd::sentencesAreTranslatedInOrder()
{
    const auto finished = [this] {
        QStringList texts;
        const QList<QJsonObject> requests = m_services.events(QStringLiteral("translate"), QStringLiteral("request"));
        for (const QJsonObject &request : requests) {
            const QString text = request.value(QLatin1String("text")).toString().trimmed();
            if (kScript.contains(text, Qt::CaseInsensitive) && !texts.contains(text, Qt::CaseInsensitive))
                texts << text;
        }
        return texts;
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished().size() >= 2, kStepTimeout);
    const QStringList texts = finished();
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(texts.at(i).toLower(), kScript.at(i).toLower());

    const QList<QJsonObject> requests = m_services.events(QStringLiteral("translate"), QStringLiteral("request"));
    for (int i = 0; i < requests.size(); ++i) {
        const QJsonObject &request = requests.at(i);
        QCOMPARE(request.value(QLatin1String("n")).toInt(), i + 1);
        QVERIFY(request.value(QLatin1String("verified")).toBool());
        QCOMPARE(request.value(QLatin1String("from")).toString(), QStringLiteral("en"));
        QCOMPARE(request.value(QLatin1String("to")).toString(), QStringLiteral("zh-CHS"));
        QCOMPARE(request.value(QLatin1String("result")).toString(),
                 QStringLiteral("译:") + request.value(QLatin1String("text")).toString());
    }
}

// The subtitle window of the screen is up and shows text, not a blank area.
void TestParlaneEndToEnd::subtitleWindowShowsText()
{
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(!(window = FindWindow(m_parlane.processId(), kSubtitleWindowTitle)).isEmpty(),
                             kStepTimeout);
    const QRect area = WindowGeometry(window);
    QVERIFY(area.isValid());
    const QImage shot = Grab(window, QRect(QPoint(0, 0), area.size()));
    QCOMPARE(shot.size(), area.size());
    shot.save(QStringLiteral("tst_parlane_e2e-subtitles.png"));
    // Below the header band (logo and close button) only the sentences are
    // drawn; their anti-aliased text brings many shades, a blank area one.
    const int header = area.height() / 8;
    const int colours = ColourCount(shot.copy(0, header, shot.width(), shot.height() - header));
    QVERIFY2(colours > 8, qPrintable(QStringLiteral("%1 colours below the subtitle window's header").arg(colours)));
}

// One usage report for the session start, its pairs in order.
void TestParlaneEndToEnd::sessionStartIsReported()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_services.events(QStringLiteral("usage"), QStringLiteral("report")).isEmpty(),
                             kStepTimeout);
    const QList<QJsonObject> reports = m_services.events(QStringLiteral("usage"), QStringLiteral("report"));
    QCOMPARE(reports.size(), 1);
    QStringList pairs;
    const QJsonArray sent = reports.first().value(QLatin1String("pairs")).toArray();
    for (const QJsonValue &pair : sent) {
        const QString key = pair.toArray().at(0).toString();
        if (key != QLatin1String("rnd") && key != QLatin1String("ver") && key != QLatin1String("id"))
            pairs << key + QLatin1Char('=') + pair.toArray().at(1).toString();
    }
    // The screen tab is in front, the pipe source a recording input.
    QCOMPARE(pairs, (QStringList{QStringLiteral("action=in_lumet"), QStringLiteral("type=overlay"),
                                 QStringLiteral("le=en2zh-CHS"), QStringLiteral("from=inputDev")}));
}

// Ctrl+Alt+C stops the session: the end message closes the stream and no
// audio follows it.
void TestParlaneEndToEnd::hotKeyEndsTheStream()
{
    QVERIFY(m_connection >= 0);
    QVERIFY(Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+c")}).ok);

    QTRY_VERIFY_WITH_TIMEOUT(!zrEvents(QStringLiteral("end")).isEmpty(), kStepTimeout);
    const QList<QJsonObject> ends = FakeServicesProcess::ofConnection(zrEvents(QStringLiteral("end")), m_connection);
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends.first().value(QLatin1String("binary")).toBool(), false);
    QCOMPARE(ends.first().value(QLatin1String("message")).toString(), QStringLiteral(R"({"end":"true"})"));
    QCOMPARE(ends.first().value(QLatin1String("repeated")).toBool(), false);

    QTRY_VERIFY_WITH_TIMEOUT(!FakeServicesProcess::ofConnection(zrEvents(QStringLiteral("closed")), m_connection).isEmpty(),
                             kStepTimeout);
    const QJsonObject closed = FakeServicesProcess::ofConnection(zrEvents(QStringLiteral("closed")), m_connection).first();
    QVERIFY(closed.value(QLatin1String("ended")).toBool());
    for (const QJsonObject &packet : FakeServicesProcess::ofConnection(zrEvents(QStringLiteral("audio")), m_connection))
        QVERIFY(!packet.value(QLatin1String("after_end")).toBool());

    // The subtitle windows are gone and the program keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(FindWindow(m_parlane.processId(), kSubtitleWindowTitle).isEmpty(), kStepTimeout);
    QCOMPARE(m_parlane.state(), QProcess::Running);
    QCOMPARE(zrEvents(QStringLiteral("connect")).size(), 1);
}

// Closing the main window ends the program cleanly, session or not.
void TestParlaneEndToEnd::closeIconEndsTheProgram()
{
    const QString window = mainWindow();
    QVERIFY(!window.isEmpty());
    QVERIFY(ClickIn(window, kCloseIcon));
    QVERIFY2(m_parlane.waitForFinished(kStepTimeout), "Parlane still runs after its window was closed");
    QCOMPARE(m_parlane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_parlane.exitCode(), 0);
    // The stopped session was not restarted meanwhile.
    QCOMPARE(zrEvents(QStringLiteral("connect")).size(), 1);
}

QString TestParlaneEndToEnd::mainWindow()
{
    QString window;
    const bool found = QTest::qWaitFor(
        [&] { return !(window = FindWindow(m_parlane.processId(), kMainWindowTitle)).isEmpty(); }, kStepTimeout);
    return found ? window : QString();
}

QList<QJsonObject> TestParlaneEndToEnd::zrEvents(const QString &event) const
{
    return m_services.events(QStringLiteral("zr"), event);
}

QString TestParlaneEndToEnd::diagnostics() const
{
    return Diagnostics(QStringLiteral("Parlane"), m_home.filePath(QStringLiteral("parlane")),
                       {QStringLiteral("output.txt"), QStringLiteral("log.txt")}, m_services.logPath());
}

QTEST_MAIN(TestParlaneEndToEnd)
#include "tst_parlane_e2e.moc"
