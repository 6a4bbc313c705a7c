// The voice-activity entry: argument checks, the resampler against direct
// arithmetic, and the detector's answers on real synthetic speech and on
// digital silence.

#include "vad/DetectVoiceActivity.h"
#include "vad/VoiceActivityDetector.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Neighbouring samples differ by 7, so picking a wrong source sample shows up. The unsigned
// arithmetic wraps below zero for the first 72 samples and the narrowing restores the sign: sample
// 0 is -500 and sample 72 is 4.
std::vector<int16_t> Ramp(uint32_t count)
{
    std::vector<int16_t> samples(count);
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(i * 7 - 500);
    return samples;
}

// The amplitude has to stay within the 16-bit range, as the cast does not clip.
std::vector<int16_t> Tone(uint32_t count, int32_t rate, double hertz, double amplitude)
{
    std::vector<int16_t> samples(count);
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(amplitude * std::sin(2.0 * M_PI * hertz * i / rate));
    return samples;
}

// A ready detector in the engine's mode.
struct Detector {
    VoiceActivityDetector vad;
    Detector()
    {
        // Init has to come first, because SetMode refuses a detector that is not initialised.
        QVERIFY(vad.Init());
        QVERIFY(vad.SetMode(3));
    }
};

} // namespace

// A detector carries state from one frame to the next, so tests create their own instead of
// sharing one, and a comparison of two inputs needs two detectors fed in step.
class TestVoiceActivity : public QObject {
    Q_OBJECT

private slots:
    void invalidArguments_data();
    void invalidArguments();
    void uninitialisedDetector();
    void modeOutOfRange();
    void acceptedFrames_data();
    void acceptedFrames();
    void resampleFrom16k();
    void resampleMatchesInterpolation_data();
    void resampleMatchesInterpolation();
    void resampleEqualRatesCopies();
    void chunksResampledSeparately();
    void speechIsSpeech_data();
    void speechIsSpeech();
    void digitalSilenceIsSilence_data();
    void digitalSilenceIsSilence();
    void clampHidesHeldDecision();

private:
    static std::vector<int16_t> SynthesisedSpeech(int32_t rate);
};

void TestVoiceActivity::invalidArguments_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<uint>("count");
    QTest::addColumn<bool>("nullSamples");

    // Each row breaks one rule and keeps the rest valid, so a -1 can be traced to its cause. 7999
    // lies just below the lowest accepted rate, and the null row uses a rate and count that are
    // accepted otherwise.
    QTest::newRow("rate 7999") << 7999 << 80u << false;
    QTest::newRow("negative rate") << -16000 << 160u << false;
    QTest::newRow("null samples") << 16000 << 160u << true;
    QTest::newRow("four chunks at 16 kHz") << 16000 << 640u << false;
    QTest::newRow("a whole second at 16 kHz") << 16000 << 16000u << false;
    QTest::newRow("four chunks at 48 kHz") << 48000 << 1920u << false;
    // This count does not fit a signed 32-bit integer, so it also catches a length check done
    // after a signed conversion.
    QTest::newRow("huge count") << 16000 << 4000000000u << false;
    // Frames at 8 kHz last 10, 20 or 30 ms, that is 80, 160 or 240 samples: 100 falls between two
    // lengths and 320 is 40 ms.
    QTest::newRow("8 kHz frame of 100") << 8000 << 100u << false;
    QTest::newRow("8 kHz frame of 320") << 8000 << 320u << false;
    // At 16 kHz a 10 ms chunk is 160 samples; 80 is less than one chunk, and 170 in the next row
    // is not a whole number of them.
    QTest::newRow("half a chunk at 16 kHz") << 16000 << 80u << false;
    QTest::newRow("170 samples at 16 kHz") << 16000 << 170u << false;
}

void TestVoiceActivity::invalidArguments()
{
    QFETCH(int, rate);
    QFETCH(uint, count);
    QFETCH(bool, nullSamples);
    Detector detector;
    // Enough room for the small counts; the large ones must be refused before
    // any sample is read.
    std::vector<int16_t> samples(1920, 100);
    QCOMPARE(DetectVoiceActivity(&detector.vad, rate, nullSamples ? nullptr : samples.data(), count, 1), -1);
}

void TestVoiceActivity::uninitialisedDetector()
{
    std::vector<int16_t> samples(160, 0);
    QCOMPARE(DetectVoiceActivity(nullptr, 16000, samples.data(), 160, 1), -1);
    VoiceActivityDetector fresh;
    QVERIFY(!fresh.IsInitialised());
    QVERIFY(!fresh.SetMode(3));
    QCOMPARE(DetectVoiceActivity(&fresh, 16000, samples.data(), 160, 1), -1);
    // Init alone is enough for an answer: the earlier SetMode call failed, yet silence now gives 0
    // and not -1.
    QVERIFY(fresh.Init());
    QCOMPARE(DetectVoiceActivity(&fresh, 16000, samples.data(), 160, 1), 0);
}

void TestVoiceActivity::modeOutOfRange()
{
    Detector detector;
    // Checks the values just outside both ends of the range; mode 3 was already accepted when the
    // detector was built.
    QVERIFY(!detector.vad.SetMode(4));
    QVERIFY(!detector.vad.SetMode(-1));
    QVERIFY(detector.vad.SetMode(0));
}

void TestVoiceActivity::acceptedFrames_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<uint>("count");

    QTest::newRow("8 kHz, 10 ms") << 8000 << 80u;
    QTest::newRow("8 kHz, 30 ms") << 8000 << 240u;
    QTest::newRow("16 kHz, 10 ms") << 16000 << 160u;
    QTest::newRow("16 kHz, 20 ms") << 16000 << 320u;
    QTest::newRow("16 kHz, 30 ms") << 16000 << 480u;
    QTest::newRow("48 kHz, one chunk of 480") << 48000 << 480u;
    // A 10 ms chunk at this rate is 441 samples, so 1323 is three whole chunks.
    QTest::newRow("44.1 kHz, 30 ms") << 44100 << 1323u;
}

void TestVoiceActivity::acceptedFrames()
{
    QFETCH(int, rate);
    QFETCH(uint, count);
    Detector detector;
    const std::vector<int16_t> silence(count, 0);
    // The clamp is off, so 0 is the detector's own answer; a refusal would give -1.
    QCOMPARE(DetectVoiceActivity(&detector.vad, rate, silence.data(), count, 0), 0);
}

void TestVoiceActivity::resampleFrom16k()
{
    const std::vector<int16_t> source = Ramp(160);
    QCOMPARE(ResampledCount(16000, 160, 8000), 80u);
    std::vector<int16_t> out(80, -1);
    ResampleTo8k(source.data(), 16000, 160, out.data(), 8000);
    // At a ratio of exactly 2 each output position falls on a source sample, so the result must be
    // equal without any rounding allowance. The last one, out[79], is source[158].
    for (int i = 0; i < 80; ++i)
        QCOMPARE(out[i], source[2 * i]);
}

void TestVoiceActivity::resampleMatchesInterpolation_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("expectedCount");

    QTest::newRow("48 kHz") << 48000 << 480u << 80u;
    QTest::newRow("44.1 kHz") << 44100 << 441u << 80u;
    // 110 * 8000 / 11025 is about 79.8, and the count is rounded down to 79.
    QTest::newRow("11.025 kHz") << 11025 << 110u << 79u;
    QTest::newRow("12 kHz") << 12000 << 120u << 80u;
}

void TestVoiceActivity::resampleMatchesInterpolation()
{
    QFETCH(int, rate);
    QFETCH(uint, count);
    QFETCH(uint, expectedCount);

    const std::vector<int16_t> source = Tone(count, rate, 440.0, 12000.0);
    QCOMPARE(ResampledCount(rate, count, 8000), expectedCount);
    // One extra element holds a marker value that shows a write beyond the expected count.
    std::vector<int16_t> out(expectedCount + 1, 12345);
    ResampleTo8k(source.data(), rate, count, out.data(), 8000);
    QCOMPARE(out[expectedCount], int16_t(12345)); // nothing written past the count
    for (uint i = 0; i < expectedCount; ++i) {
        // Straight-line interpolation between the two neighbours, in double.
        const double position = double(i) * rate / 8000.0;
        const uint k = uint(position);
        const double f = position - k;
        // Past the last source sample there is no right neighbour, so the sample stands in for it
        // and the index stays in range.
        const double neighbour = k + 1 < count ? source[k + 1] : source[k];
        const double expected = neighbour * f + source[k] * (1.0 - f);
        // The allowance of 1 covers the conversion to a whole number, whichever way it rounds.
        QVERIFY2(std::abs(out[i] - expected) <= 1.0, qPrintable(QString::number(i)));
    }
}

void TestVoiceActivity::resampleEqualRatesCopies()
{
    const std::vector<int16_t> source = Ramp(80);
    std::vector<int16_t> out(80, 0);
    ResampleTo8k(source.data(), 8000, 80, out.data(), 8000);
    QCOMPARE(out, source);
}

void TestVoiceActivity::chunksResampledSeparately()
{
    // Three 10 ms chunks at 16 kHz classify the same as the 240 samples that
    // taking every second sample of each gives at 8 kHz.
    const std::vector<int16_t> wide = SynthesisedSpeech(16000);
    // Asks for more than three seconds of sound, which also stops the test when the speech tools
    // gave nothing.
    QVERIFY(wide.size() > 48000);
    std::vector<int16_t> narrow(wide.size() / 2);
    for (size_t i = 0; i < narrow.size(); ++i)
        narrow[i] = wide[2 * i];

    Detector a;
    Detector b;
    for (size_t frame = 0; frame + 480 <= wide.size(); frame += 480) {
        const int32_t fromWide = DetectVoiceActivity(&a.vad, 16000, wide.data() + frame, 480, 0);
        // The narrow signal has half as many samples, so both offset and length are halved to
        // cover the same 30 ms. The clamp is off in both calls, so held values above 1 must match
        // too.
        const int32_t fromNarrow = DetectVoiceActivity(&b.vad, 8000, narrow.data() + frame / 2, 240, 0);
        QCOMPARE(fromWide, fromNarrow);
    }
}

// Has espeak-ng speak a fixed sentence into a WAV file, then has sox turn it into headerless mono
// 16-bit samples at the wanted rate. The result is empty when a program is missing, fails or takes
// over a minute, so callers check the size first.
std::vector<int16_t> TestVoiceActivity::SynthesisedSpeech(int32_t rate)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString wav = dir.filePath("speech.wav");
    const QString raw = dir.filePath("speech.raw");
    QProcess espeak;
    espeak.start("espeak-ng", {"-v", "en", "-s", "150", "-w", wav,
                               "The quick brown fox jumps over the lazy dog near the river bank."});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    QProcess sox;
    sox.start("sox", {wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1",
                      "-r", QString::number(rate), raw});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The division drops an odd last byte, so the copy below stays within both buffers.
    std::vector<int16_t> samples(size_t(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

void TestVoiceActivity::speechIsSpeech_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<uint>("frame");

    // The frame column is in samples, so its duration depends on the rate: 160 samples are 10 ms
    // at 16 kHz but 20 ms at 8 kHz.
    QTest::newRow("16 kHz, 10 ms frames (English mode)") << 16000 << 160u;
    QTest::newRow("16 kHz, 30 ms frames (Chinese mode)") << 16000 << 480u;
    QTest::newRow("8 kHz, 20 ms frames") << 8000 << 160u;
    QTest::newRow("48 kHz, one chunk per frame") << 48000 << 480u;
}

void TestVoiceActivity::speechIsSpeech()
{
    QFETCH(int, rate);
    QFETCH(uint, frame);
    const std::vector<int16_t> speech = SynthesisedSpeech(rate);
    // Requires more than one second of sound at the row's rate, so the majority below is taken
    // over many frames.
    QVERIFY2(speech.size() > size_t(rate), "espeak-ng and sox made no speech");

    Detector detector;
    int frames = 0;
    int voiced = 0;
    // One detector hears the whole sentence in order; a remainder shorter than a frame is left
    // out.
    for (size_t at = 0; at + frame <= speech.size(); at += frame) {
        const int32_t decision = DetectVoiceActivity(&detector.vad, rate, speech.data() + at, frame, 1);
        QVERIFY(decision == 0 || decision == 1);
        ++frames;
        // The clamp is on, so each frame adds 0 or 1 and the sum is a number of frames.
        voiced += decision;
    }
    // A spoken sentence with its short pauses and the synthesiser's trailing
    // silence: most frames are speech.
    QVERIFY2(voiced * 2 > frames, qPrintable(QString("%1 of %2 frames").arg(voiced).arg(frames)));
}

void TestVoiceActivity::digitalSilenceIsSilence_data()
{
    // Silence is tried with the same rates and frame lengths as speech, so a row added there is
    // tested here too.
    speechIsSpeech_data();
}

void TestVoiceActivity::digitalSilenceIsSilence()
{
    QFETCH(int, rate);
    QFETCH(uint, frame);
    Detector detector;
    const std::vector<int16_t> silence(size_t(rate) * 2, 0);
    // Two seconds of zeros must give 0 in every frame, the first one included, while the detector
    // has no history yet.
    for (size_t at = 0; at + frame <= silence.size(); at += frame)
        QCOMPARE(DetectVoiceActivity(&detector.vad, rate, silence.data() + at, frame, 1), 0);
}

void TestVoiceActivity::clampHidesHeldDecision()
{
    // Speech followed by silence: without the clamp the detector's hold over
    // the pause shows as values above 1, with it every speech answer is 1.
    std::vector<int16_t> audio = SynthesisedSpeech(16000);
    QVERIFY(!audio.empty());
    // Adds one second of zeros, so that the end of speech and the hold after it fall inside the
    // audio.
    audio.resize(audio.size() + 16000, 0);

    Detector raw;
    Detector clamped;
    bool held = false;
    for (size_t at = 0; at + 160 <= audio.size(); at += 160) {
        const int32_t unclamped = DetectVoiceActivity(&raw.vad, 16000, audio.data() + at, 160, 0);
        const int32_t one = DetectVoiceActivity(&clamped.vad, 16000, audio.data() + at, 160, 1);
        // Rules out -1 first, because the comparison below would treat a refusal like a plain 0.
        QVERIFY(unclamped >= 0);
        QCOMPARE(one, unclamped > 0 ? 1 : 0);
        held = held || unclamped > 1;
    }
    // Without at least one value above 1 the clamp would have had nothing to change, and the loop
    // would prove little.
    QVERIFY(held);
}

// No application object is created; the speech tools are awaited with blocking calls, which need
// no event loop.
QTEST_APPLESS_MAIN(TestVoiceActivity)
#include "tst_voiceactivity.moc"
