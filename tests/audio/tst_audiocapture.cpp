#include "AudioStreamFormat.h"
#include "QAudioDevice.h"
#include "QAudioLoopBackCapture.h"

#include "AudioAnalysis.h"

#include <QAudioInput>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QSignalSpy>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace AudioAnalysis;
using ZRASR::QAudioDevice;
using ZRASR::QAudioLoopBackCapture;

namespace {

// Feeds the test server's pipe source (16 kHz mono s16le) at the pace of
// real time, as a microphone would deliver it.
class FifoFeeder
{
public:
    FifoFeeder(const QByteArray& path, QByteArray pcm)
        : data(std::move(pcm))
    {
        fd = open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        worker = std::thread([this] {
            using namespace std::chrono;
            constexpr int chunk = 640; // 20 ms
            auto due = steady_clock::now();
            for (int at = 0; at < data.size() && !quit; at += chunk) {
                const int n = std::min(chunk, int(data.size()) - at);
                if (write(fd, data.constData() + at, size_t(n)) != n)
                    break;
                if (at >= 5 * chunk) { // 100 ms ahead, then real time
                    due += milliseconds(20);
                    std::this_thread::sleep_until(due);
                }
            }
        });
    }
    ~FifoFeeder()
    {
        quit = true;
        if (worker.joinable())
            worker.join();
        if (fd >= 0)
            close(fd);
    }
    bool IsOpen() const { return fd >= 0; }

private:
    QByteArray data;
    int fd = -1;
    std::atomic<bool> quit{false};
    std::thread worker;
};

// Plays a tone into the default sink through the server's own client library.
class TonePlayer
{
public:
    TonePlayer(double frequency, double seconds)
    {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        int error = 0;
        stream = pa_simple_new(nullptr, "parlane-test", PA_STREAM_PLAYBACK, nullptr, "tone", &spec,
                               nullptr, nullptr, &error);
        if (!stream)
            return;
        worker = std::thread([this, frequency, seconds] {
            const int frames = int(seconds * 48000);
            for (int at = 0; at < frames && !quit; at += 960) {
                const QByteArray block = ToneS16(frequency, 48000, 2, 960, 0.5, at);
                int error = 0;
                if (pa_simple_write(stream, block.constData(), size_t(block.size()), &error) < 0)
                    break;
            }
            int error = 0;
            pa_simple_drain(stream, &error);
        });
    }
    ~TonePlayer()
    {
        quit = true;
        if (worker.joinable())
            worker.join();
        if (stream)
            pa_simple_free(stream);
    }
    bool IsOpen() const { return stream != nullptr; }
    void Wait()
    {
        if (worker.joinable())
            worker.join();
    }

private:
    pa_simple* stream = nullptr;
    std::atomic<bool> quit{false};
    std::thread worker;
};

QAudioDeviceInfo InputNamed(const QString& name)
{
    const auto devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo& info : devices) {
        if (info.deviceName() == name)
            return info;
    }
    return {};
}

// Points libpulse at another server for the life of the object.
class PulseServerOverride
{
public:
    explicit PulseServerOverride(const QByteArray& server)
        : previous(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", server);
    }
    ~PulseServerOverride() { qputenv("PULSE_SERVER", previous); }

private:
    QByteArray previous;
};

} // namespace

class TestAudioCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inputDeliversTheFedPcm();
    void loopbackKeepsTheToneFrequency_data();
    void loopbackKeepsTheToneFrequency();
    void switchingBetweenInputAndPlayback();
    void loopbackRestartReplacesTheWorker();
    void loopbackThatCannotConnectIsNotRunning();
    void loopbackStopsWhileTheServerIsSilent();
    void loopbackBlocksFollowTheSetDuration_data();
    void loopbackBlocksFollowTheSetDuration();
    void inputBlocksFollowTheSetDuration();
    void missingDeviceIsReported();

private:
    QByteArray fifo;
    QString source;
};

void TestAudioCapture::initTestCase()
{
    // The test command starts a private PulseAudio server (see
    // scripts/test-services.sh) and exports where it is.
    QVERIFY2(!qgetenv("PULSE_SERVER").isEmpty(),
             "PULSE_SERVER is not set: run through scripts/test.sh, or source scripts/test-services.sh "
             "and call start_test_services");
    fifo = qgetenv("PARLANE_TEST_AUDIO_FIFO");
    source = QString::fromLocal8Bit(qgetenv("PARLANE_TEST_AUDIO_SOURCE"));
    QVERIFY(!fifo.isEmpty());
    QVERIFY(!InputNamed(source).isNull());
}

void TestAudioCapture::inputDeliversTheFedPcm()
{
    QObject page;
    QAudioDevice device(&page);
    QByteArray captured;
    connect(&device, &QAudioDevice::readyRead, this, [&] { captured += device.ReadAll(); });
    device.SetDevice(InputNamed(source), true);
    QVERIFY(ZRASR::IsAudioStreamFormat(device.GetFormat()));
    auto* input = page.findChild<QAudioInput*>();
    QVERIFY(input);
    QCOMPARE(input->error(), QAudio::NoError);
    QVERIFY(input->state() != QAudio::StoppedState);
    QTest::qWait(300); // the record stream is connected

    // A ramp: sample i is 1000 + i % 20000, so any stretch of it tells
    // where it came from and whether anything was lost or changed.
    constexpr int kSamples = 16000 * 2;
    QByteArray pcm(kSamples * 2, Qt::Uninitialized);
    for (int i = 0; i < kSamples; ++i)
        qToLittleEndian(qint16(1000 + i % 20000), pcm.data() + 2 * i);
    {
        FifoFeeder feeder(fifo, pcm);
        QVERIFY(feeder.IsOpen());
        QTest::qWait(2300);
    }
    captured += device.ReadAll();

    // The longest stretch of consecutive ramp values.
    const int n = captured.size() / 2;
    int longest = 0, run = 0, previous = -1;
    for (int i = 0; i < n; ++i) {
        const int v = qFromLittleEndian<qint16>(captured.constData() + 2 * i);
        const bool next = previous >= 1000 && (v == previous + 1 || (previous == 20999 && v == 1000));
        run = next ? run + 1 : (v >= 1000 ? 1 : 0);
        longest = std::max(longest, run);
        previous = v;
    }
    QVERIFY2(longest >= kSamples * 9 / 10,
             qPrintable(QStringLiteral("%1 bytes captured, longest intact stretch %2 samples")
                            .arg(captured.size()).arg(longest)));
}

void TestAudioCapture::loopbackKeepsTheToneFrequency_data()
{
    QTest::addColumn<double>("frequency");
    QTest::newRow("440 Hz") << 440.0;
    QTest::newRow("3 kHz") << 3000.0;
}

void TestAudioCapture::loopbackKeepsTheToneFrequency()
{
    QFETCH(double, frequency);

    QAudioDevice device;
    QByteArray captured;
    connect(&device, &QAudioDevice::readyRead, this, [&] { captured += device.ReadAll(); });
    device.SetDevice(QAudioDeviceInfo::defaultOutputDevice(), false);
    QVERIFY(ZRASR::IsAudioStreamFormat(device.GetFormat()));
    auto* capture = device.findChild<QAudioLoopBackCapture*>();
    QVERIFY(capture);
    QVERIFY(capture->IsRunning());
    QTest::qWait(300); // the monitor stream is connected

    {
        TonePlayer player(frequency, 1.0);
        QVERIFY(player.IsOpen());
        QTRY_VERIFY_WITH_TIMEOUT(Rms(Samples(captured)) > 0.0 && captured.size() > 16000 * 2, 5000);
        player.Wait();
        QTest::qWait(200);
    }
    QVERIFY(capture->IsRunning());

    const std::vector<double> x = Samples(captured);
    constexpr size_t kWindow = 4000; // 250 ms
    QVERIFY(x.size() >= kWindow);
    const size_t from = LoudestWindow(x, kWindow);
    QVERIFY2(Rms(x, from, kWindow) > 0.1, qPrintable(QString::number(Rms(x, from, kWindow))));
    const double found = DominantFrequency(x, from, kWindow, 16000, 100, 7900, 4);
    QVERIFY2(std::abs(found - frequency) <= 8, qPrintable(QStringLiteral("found %1 Hz").arg(found)));
}

void TestAudioCapture::switchingBetweenInputAndPlayback()
{
    QObject page;
    QAudioDevice device(&page);
    device.SetDevice(InputNamed(source), true);
    auto* input = page.findChild<QAudioInput*>();
    QVERIFY(input);
    QVERIFY(input->state() != QAudio::StoppedState);

    // To playback: the input stops (kept), a loopback capture runs and
    // its data comes out of ReadAll().
    QByteArray captured;
    connect(&device, &QAudioDevice::readyRead, this, [&] { captured += device.ReadAll(); });
    device.SetDevice(QAudioDeviceInfo::defaultOutputDevice(), false);
    QCOMPARE(input->state(), QAudio::StoppedState);
    QVERIFY(device.findChild<QAudioLoopBackCapture*>());
    QTRY_VERIFY(captured.size() > 3200);
    QCOMPARE(captured.size() % 2, 0);

    // Back to the input: the loopback capture is gone.
    device.SetDevice(InputNamed(source), true);
    QVERIFY(!device.findChild<QAudioLoopBackCapture*>());
    QTest::qWait(50);
    captured.clear();
    QTest::qWait(100); // nothing is fed to the input
    QVERIFY(captured.isEmpty());
}

void TestAudioCapture::loopbackRestartReplacesTheWorker()
{
    QAudioLoopBackCapture capture;
    QVERIFY(qobject_cast<ZRASR::IAudioLoopbackCapture*>(&capture));
    QVERIFY(capture.qt_metacast("IAudioLoopbackCapture"));
    QSignalSpy ready(&capture, &QAudioLoopBackCapture::readyRead);
    QVERIFY(capture.Start());
    QTRY_VERIFY(ready.count() > 0);
    QVERIFY(capture.Start());
    QVERIFY(capture.IsRunning());
    capture.ReadAll();
    ready.clear();
    QTRY_VERIFY(ready.count() > 0);
    QTRY_VERIFY(capture.BytesAvailable() > 0);
    const int available = capture.BytesAvailable();
    QVERIFY(capture.ReadAll().size() >= available);
    capture.Stop();
    QVERIFY(!capture.IsRunning());
}

void TestAudioCapture::loopbackThatCannotConnectIsNotRunning()
{
    QTemporaryDir dir;
    PulseServerOverride server("unix:" + dir.filePath(QStringLiteral("none")).toLocal8Bit());
    QAudioLoopBackCapture capture;
    QVERIFY(capture.Start());
    QTRY_VERIFY(!capture.IsRunning());
    QCOMPARE(capture.BytesAvailable(), 0);
    QVERIFY(capture.ReadAll().isEmpty());
}

void TestAudioCapture::loopbackStopsWhileTheServerIsSilent()
{
    // A server that accepts the connection and never answers: the worker
    // is left waiting, and Stop() must still come back at once.
    QTemporaryDir dir;
    QLocalServer silent;
    QVERIFY(silent.listen(dir.filePath(QStringLiteral("native"))));
    PulseServerOverride server("unix:" + silent.fullServerName().toLocal8Bit());

    QAudioLoopBackCapture capture;
    capture.Start();
    QTRY_VERIFY(silent.hasPendingConnections());
    QVERIFY(capture.IsRunning());

    QElapsedTimer clock;
    clock.start();
    capture.Stop();
    QVERIFY2(clock.elapsed() < 500, qPrintable(QStringLiteral("Stop took %1 ms").arg(clock.elapsed())));
    QVERIFY(!capture.IsRunning());
}

void TestAudioCapture::loopbackBlocksFollowTheSetDuration_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("then");
    QTest::newRow("meter, then session") << 100 << 20;
    QTest::newRow("session, then meter") << 20 << 100;
}

// The server hands over one block per set duration (the null sink's monitor
// delivers silence all the time), and a running capture takes up a new
// duration at once.
void TestAudioCapture::loopbackBlocksFollowTheSetDuration()
{
    QFETCH(int, first);
    QFETCH(int, then);

    QAudioLoopBackCapture capture;
    std::atomic<int> blocks{0};
    connect(&capture, &QAudioLoopBackCapture::readyRead, &capture, [&] { ++blocks; }, Qt::DirectConnection);
    // Average block (bytes) over one second, after the cadence has settled.
    const auto averageBlock = [&] {
        QTest::qWait(300);
        capture.ReadAll();
        blocks = 0;
        QTest::qWait(1000);
        const int n = blocks;
        const int bytes = capture.ReadAll().size();
        return n > 0 ? bytes / n : 0;
    };
    // 32 bytes per millisecond; the server may round a fragment either way.
    const auto near = [](int block, int ms) { return block >= ms * 32 / 2 && block <= ms * 32 * 2; };

    capture.SetBlockDuration(first);
    QCOMPARE(capture.BlockDuration(), first);
    QVERIFY(capture.Start());
    QTRY_VERIFY_WITH_TIMEOUT(blocks > 0, 5000); // connected
    const int before = averageBlock();
    QVERIFY2(near(before, first), qPrintable(QStringLiteral("%1 bytes a block").arg(before)));

    capture.SetBlockDuration(then);
    const int after = averageBlock();
    QVERIFY2(near(after, then), qPrintable(QStringLiteral("%1 bytes a block").arg(after)));
    QVERIFY(capture.IsRunning());
    capture.Stop();
}

// A recording input (here the null sink's monitor) is handed over at the pace
// of the set block length, also after a change while it runs; it keeps its
// audio input and keeps capturing.
void TestAudioCapture::inputBlocksFollowTheSetDuration()
{
    const QAudioDeviceInfo monitor = InputNamed(QString::fromLocal8Bit(qgetenv("PARLANE_TEST_AUDIO_SINK")) + ".monitor");
    QVERIFY(!monitor.isNull());
    QObject page;
    QAudioDevice device(&page);
    int blocks = 0;
    connect(&device, &QAudioDevice::readyRead, this, [&] {
        if (!device.ReadAll().isEmpty())
            ++blocks;
    });
    // Blocks a second, after the pace has settled.
    const auto rate = [&] {
        QTest::qWait(300);
        blocks = 0;
        QTest::qWait(2000);
        return blocks / 2.0;
    };

    device.SetBlockDuration(100);
    device.SetDevice(monitor, true);
    auto *input = page.findChild<QAudioInput*>();
    QVERIFY(input);
    QTRY_VERIFY_WITH_TIMEOUT(blocks > 0, 5000);
    const double meter = rate();
    QVERIFY2(meter >= 3 && meter <= 15, qPrintable(QStringLiteral("%1 blocks a second").arg(meter)));

    device.SetBlockDuration(20);
    const double session = rate();
    QVERIFY2(session > 2 * meter, qPrintable(QStringLiteral("%1 blocks a second").arg(session)));
    QCOMPARE(page.findChild<QAudioInput*>(), input);
    QVERIFY(input->state() != QAudio::StoppedState);
}

void TestAudioCapture::missingDeviceIsReported()
{
    // The capture layer says so; telling the user is the window's business.
    QAudioDevice device;
    QSignalSpy missing(&device, &QAudioDevice::deviceMissing);
    device.SetDevice(QAudioDeviceInfo(), true);
    // Reported from the event loop, after the page that made it is built.
    QCOMPARE(missing.count(), 0);
    QTRY_COMPARE(missing.count(), 1);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!device.StartInput());
    QTRY_COMPARE(missing.count(), 2);
    QVERIFY(device.ReadAll().isEmpty());
}

QTEST_MAIN(TestAudioCapture)
#include "tst_audiocapture.moc"
