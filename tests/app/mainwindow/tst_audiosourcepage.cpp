/*
 * Drives the sound-source tab of a real main window against a running sound server and compares
 * its rows, selection and level meters with what Qt reports. QtTest runs initTestCase() once and
 * then init() and cleanup() around each test, so every test gets a new window while one
 * MessageBoxCloser lives across them all. The meter tests send a generated tone through the
 * server, in by a FIFO for the input row and out by a player process for the playback row, and
 * wait for the level to rise. A test that provokes a message box has to clear the recorded text
 * itself, since cleanup() fails on leftovers.
 */
#include "MessageBoxCloser.h"
#include "QAudioAmpWidget.h"
#include "QAudioDevice.h"
#include "QAudioUserData.h"
#include "QMainFrameWindow.h"
#include "QZrTabWidget.h"
#include "WidgetKit.h"

#include <QAudioDeviceInfo>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QtMath>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

using ZRASR::QAudioUserData;
using ZRASR::QMainFrameWindow;

namespace {

// One second of a loud 440 Hz tone, 16 kHz mono s16le.
QByteArray Tone()
{
    QByteArray pcm(16000 * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(pcm.data());
    // At i = 9 the phase is 440 * 9 / 16000 = 0.2475 of a turn, so the sample lies just under the
    // peak of 20000, well inside the qint16 limit of 32767.
    for (int i = 0; i < 16000; ++i)
        samples[i] = qint16(20000 * qSin(2 * M_PI * 440 * i / 16000.0));
    return pcm;
}

QRadioButton *RadioOf(const QAudioUserData *record)
{
    // A record is a QObject child of its row's radio button. With another kind of parent the cast
    // gives null, and the callers use the result without a check.
    return qobject_cast<QRadioButton *>(record->parent());
}

} // namespace

// The sound-source page against the private PulseAudio server of the test
// command: a pipe source as the default input and a null sink as the default
// output.
class TestAudioSourcePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rows();
    void defaultInputSelected();
    void choosingAnotherRow();
    void recordingMeterMoves();
    void playbackMeterMoves();
    void missingDeviceWarning();

private:
    std::unique_ptr<MessageBoxCloser> m_boxes;
    std::unique_ptr<QMainFrameWindow> m_window;
};

void TestAudioSourcePage::initTestCase()
{
    // A failure here makes QtTest skip the test functions, so none of them runs without the
    // server.
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER") &&
                 qEnvironmentVariableIsSet("PARLANE_TEST_AUDIO_FIFO"),
             "needs the PulseAudio test server of scripts/test-services.sh");
    ZRUI::InitWidgetKit();
    m_boxes = std::make_unique<MessageBoxCloser>();
}

void TestAudioSourcePage::init()
{
    m_window = std::make_unique<QMainFrameWindow>();
}

void TestAudioSourcePage::cleanup()
{
    m_window.reset();
    // A recorded text that the test did not clear fails it here.
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestAudioSourcePage::rows()
{
    // The sources of the sound server: its recording inputs, not ALSA's
    // plug-in devices that Qt lists besides them.
    const QString realm = QAudioDeviceInfo::defaultInputDevice().realm();
    QList<QAudioDeviceInfo> inputs;
    for (const QAudioDeviceInfo &device : QAudioDeviceInfo::availableDevices(QAudio::AudioInput)) {
        if (device.realm() == realm)
            inputs << device;
    }
    QStringList names;
    for (const QAudioDeviceInfo &device : inputs)
        names << device.deviceName();
    QVERIFY(names.contains(qEnvironmentVariable("PARLANE_TEST_AUDIO_SOURCE")));
    QVERIFY(!names.contains(QStringLiteral("jack")));
    const auto &records = m_window->AudioRecords();
    // One more than the inputs, for the playback row: two inputs give three records, with playback
    // at index 2.
    QCOMPARE(int(records.size()), inputs.size() + 1);

    // Every recording input, then the playback row.
    for (int i = 0; i < inputs.size(); ++i) {
        QCOMPARE(RadioOf(records[i])->text(), inputs[i].deviceName());
        QVERIFY(records[i]->device->IsInput());
        QVERIFY(records[i]->meter);
    }
    const QAudioUserData *playback = records.back();
    QCOMPARE(RadioOf(playback)->text(), QAudioDeviceInfo::defaultOutputDevice().deviceName());
    QVERIFY(!playback->device->IsInput());

    // The rows are on the sound-source tab.
    QWidget *page = m_window->TabWidget()->GetPage(QMainFrameWindow::kTabAudioSource);
    QCOMPARE(page->findChildren<QRadioButton *>().size(), int(records.size()));
}

void TestAudioSourcePage::defaultInputSelected()
{
    const QString defaultName = QAudioDeviceInfo::defaultInputDevice().deviceName();
    QCOMPARE(defaultName, qEnvironmentVariable("PARLANE_TEST_AUDIO_SOURCE"));
    int selected = 0;
    for (const QAudioUserData *record : m_window->AudioRecords()) {
        const bool isDefault = RadioOf(record)->text() == defaultName;
        QCOMPARE(RadioOf(record)->isChecked(), isDefault);
        QCOMPARE(record->selected, isDefault);
        // A bool adds 0 or 1, so the sum counts the selected rows. The check after the loop fails
        // when no row, or more than one, carries the default name.
        selected += record->selected;
    }
    QCOMPARE(selected, 1);
}

void TestAudioSourcePage::choosingAnotherRow()
{
    const auto &records = m_window->AudioRecords();
    QAudioUserData *playback = records.back();
    RadioOf(playback)->click();
    for (const QAudioUserData *record : records)
        QCOMPARE(record->selected, record == playback);
}

void TestAudioSourcePage::recordingMeterMoves()
{
    const QString source = qEnvironmentVariable("PARLANE_TEST_AUDIO_SOURCE");
    QAudioUserData *mic = nullptr;
    for (QAudioUserData *record : m_window->AudioRecords()) {
        if (RadioOf(record)->text() == source)
            mic = record;
    }
    QVERIFY(mic);

    // Opening a FIFO for writing with O_NONBLOCK fails at once when nobody reads it, so a missing
    // pipe source shows up here instead of hanging the test.
    const int fd = ::open(qPrintable(qEnvironmentVariable("PARLANE_TEST_AUDIO_FIFO")),
                          O_WRONLY | O_NONBLOCK);
    QVERIFY2(fd >= 0, "cannot open the pipe source's FIFO");
    const QByteArray tone = Tone();
    // Fed a little at a time, the way a microphone delivers.
    for (int offset = 0; offset < tone.size(); offset += 3200) {
        const QByteArray chunk = tone.mid(offset, 3200);
        // 3200 bytes are 1600 samples or 100 ms, so the tone makes ten chunks. A chunk is smaller
        // than Linux's PIPE_BUF of 4096, so a full pipe gives an error and not a partial write.
        QVERIFY(::write(fd, chunk.constData(), size_t(chunk.size())) == chunk.size());
        QTest::qWait(50);
        if (mic->meter->Level() > 0)
            break;
    }
    ::close(fd);
    // The tone may still be on its way through the server when the loop ends.
    QTRY_VERIFY_WITH_TIMEOUT(mic->meter->Level() > 0, 5000);
}

void TestAudioSourcePage::playbackMeterMoves()
{
    QAudioUserData *playback = m_window->AudioRecords().back();
    QProcess player;
    player.start(QStringLiteral("pacat"),
                 {QStringLiteral("--playback"), QStringLiteral("--raw"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                  QStringLiteral("--channels=1")});
    QVERIFY(player.waitForStarted());
    const QByteArray tone = Tone();
    player.write(tone + tone);
    // The channel closes only after the pending two seconds of tone are written; the player then
    // sees the end of its input.
    player.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(playback->meter->Level() > 0, 5000);
    player.kill();
    player.waitForFinished();
}

void TestAudioSourcePage::missingDeviceWarning()
{
    // A capture that finds no device says so; the window's row tells the user.
    QVERIFY(!m_window->AudioRecords().empty());
    QAudioUserData *record = m_window->AudioRecords().front();
    emit record->device->deviceMissing();
    QTRY_COMPARE(m_boxes->texts(), QStringList{QStringLiteral("找不到录音和播放设备")});
    // Without this, cleanup() would fail the test for the box it expected.
    m_boxes->clear();
}

QTEST_MAIN(TestAudioSourcePage)
#include "tst_audiosourcepage.moc"
