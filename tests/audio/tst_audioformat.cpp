/*
 * Checks the conversion of captured audio into the stream's format, 16 kHz mono signed 16 bit. The
 * tests synthesise input whose result is known in advance, run it through AudioStreamConverter or
 * QAudioLoopBackCapture::ConvertPacket, and measure the output. Tone gives each channel its own
 * level, so one RMS value shows both the gain and the downmix. The converter keeps state between
 * calls, so each test builds its own instance and feeds it one stream in order. The header and
 * format tests pin the constants that the other tests rely on.
 */
#include "AudioStreamConverter.h"
#include "AudioStreamFormat.h"
#include "QAudioLoopBackCapture.h"

#include "AudioAnalysis.h"

#include <QTest>

using namespace AudioAnalysis;
using ZRASR::AudioStreamConverter;

// Qt Test runs the private slots in declaration order. A slot ending in _data is not a test: it
// fills the rows for the slot of the same name, which then runs once per row.
class TestAudioFormat : public QObject
{
    Q_OBJECT

private slots:
    void wavHeaderBytes();
    void streamFormat();
    void converterKeepsTheTone_data();
    void converterKeepsTheTone();
    void converterFiltersWhatWouldFoldBack();
    void converterPassesTheStreamFormatUnchanged();
    void converterCarriesSplitFrames();
    void loopbackPacketConversion_data();
    void loopbackPacketConversion();
};

void TestAudioFormat::wavHeaderBytes()
{
    const QByteArray expected = QByteArray::fromHex(
        "52494646" "24D43000" "57415645" "666D7420" "10000000" "0100" "0100"
        "803E0000" "007D0000" "0200" "1000" "64617461" "00D43000");
    // fromHex skips characters that are not hex digits, so a slip in the literal would shorten it
    // silently. This checks the expectation itself before it is used.
    QCOMPARE(expected.size(), 44);
    QCOMPARE(ZRASR::WavHeader(), expected);
}

void TestAudioFormat::streamFormat()
{
    // The values are spelled out here on purpose: the other tests assume 16000 Hz mono, and a
    // changed stream format should fail here first.
    const QAudioFormat format = ZRASR::AudioStreamFormat();
    QCOMPARE(format.sampleRate(), 16000);
    QCOMPARE(format.channelCount(), 1);
    QCOMPARE(format.sampleSize(), 16);
    QCOMPARE(format.sampleType(), QAudioFormat::SignedInt);
    QCOMPARE(format.byteOrder(), QAudioFormat::LittleEndian);
    QCOMPARE(format.codec(), QStringLiteral("audio/pcm"));
}

// Little endian is fixed for each format, since Tone writes its integer samples in that order.
static QAudioFormat Format(int rate, int channels, int size, QAudioFormat::SampleType type)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleSize(size);
    f.setSampleType(type);
    f.setByteOrder(QAudioFormat::LittleEndian);
    f.setCodec(QStringLiteral("audio/pcm"));
    return f;
}

// One second of a tone in `format`; channel c carries amplitude 0.5 / (c + 1)
// so the downmix is visible in the level.
static QByteArray Tone(const QAudioFormat& format, double frequency)
{
    // As many frames as the sample rate make exactly one second, whatever the format.
    const int frames = format.sampleRate();
    const int bytes = format.sampleSize() / 8;
    QByteArray out(frames * format.channelCount() * bytes, Qt::Uninitialized);
    char* p = out.data();
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < format.channelCount(); ++c, p += bytes) {
            // The phase depends on the frame only, so all channels swing together and their
            // average is a tone with the mean amplitude. Shifted phases would partly cancel and
            // break the expected level.
            const double v = 0.5 / (c + 1) * std::sin(2.0 * kPi * frequency * i / format.sampleRate());
            if (format.sampleType() == QAudioFormat::Float) {
                const float fv = float(v);
                memcpy(p, &fv, 4);
            } else if (bytes == 2) {
                qToLittleEndian(qint16(std::lround(v * 32767)), p);
            } else if (bytes == 4) {
                // The factor needs a double: a float cannot hold 2147483647 exactly and would
                // round it up to 2^31.
                qToLittleEndian(qint32(std::llround(v * 2147483647.0)), p);
            } else {
                *p = char(quint8(std::lround(v * 127) + 128));
            }
        }
    }
    return out;
}

void TestAudioFormat::converterKeepsTheTone_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<double>("frequency");

    // Each frequency lies below half of its input rate and below 8 kHz, so the tone must survive.
    // Together the rows cover whole and fractional rate ratios, upsampling, four sample types and
    // one, two and six channels.
    QTest::newRow("48 kHz stereo s16") << Format(48000, 2, 16, QAudioFormat::SignedInt) << 1000.0;
    QTest::newRow("44.1 kHz stereo float") << Format(44100, 2, 32, QAudioFormat::Float) << 1000.0;
    QTest::newRow("44.1 kHz mono s32, 6 kHz tone") << Format(44100, 1, 32, QAudioFormat::SignedInt) << 6000.0;
    QTest::newRow("8 kHz mono u8 (upsampled)") << Format(8000, 1, 8, QAudioFormat::UnSignedInt) << 440.0;
    QTest::newRow("22.05 kHz 6 channels s16") << Format(22050, 6, 16, QAudioFormat::SignedInt) << 3000.0;
}

void TestAudioFormat::converterKeepsTheTone()
{
    QFETCH(QAudioFormat, format);
    QFETCH(double, frequency);

    AudioStreamConverter converter(format);
    QVERIFY(converter.IsSupported());
    QVERIFY(!converter.IsPassThrough());

    // Fed in uneven blocks, as a device delivers it.
    const QByteArray input = Tone(format, frequency);
    QByteArray output;
    // The block sizes run 1001, 2931, 69, 500 and so on, between 17 and 4109 bytes. Many of them
    // end inside a frame or even a sample, so the converter has to keep the remainder for the next
    // call.
    for (int at = 0, block = 1001; at < input.size(); at += block, block = block * 7 % 4093 + 17)
        output += converter.Convert(input.mid(at, block));

    // One second in gives one second out, less the filter's delay.
    const std::vector<double> x = Samples(output);
    QVERIFY2(x.size() > 15800 && x.size() <= 16000, qPrintable(QString::number(x.size())));
    // Skips the first 2000 samples, where the filter is still settling. The 8000 samples after
    // them are half a second and hold a whole number of periods of every test tone (220 at 440
    // Hz), so the RMS is not skewed by a cut period. The size check above guarantees that the
    // range exists.
    const size_t from = 2000, count = 8000;
    QCOMPARE(DominantFrequency(x, from, count, 16000, 100, 7500, 10), frequency);

    // The channels are averaged: mean amplitude of 0.5 / (c + 1) over c.
    double amplitude = 0.0;
    // Stereo gives (0.5 + 0.25) / 2 = 0.375, six channels about 0.204. Taking just the first
    // channel would give 0.5 and fail.
    for (int c = 0; c < format.channelCount(); ++c)
        amplitude += 0.5 / (c + 1);
    amplitude /= format.channelCount();
    // The RMS of a sine is its amplitude divided by the square root of 2, so stereo expects about
    // 0.265.
    const double expectedRms = amplitude / std::sqrt(2.0);
    QVERIFY2(std::abs(Rms(x, from, count) - expectedRms) < 0.03 * expectedRms,
             qPrintable(QStringLiteral("rms %1, expected %2").arg(Rms(x, from, count)).arg(expectedRms)));
}

void TestAudioFormat::converterFiltersWhatWouldFoldBack()
{
    // 12 kHz lies above the stream's 8 kHz Nyquist frequency: plain
    // decimation would fold it to 4 kHz at full level.
    const QAudioFormat format = Format(48000, 1, 16, QAudioFormat::SignedInt);
    AudioStreamConverter converter(format);
    const std::vector<double> x = Samples(converter.Convert(Tone(format, 12000)));
    // An empty or short result would also look silent, so the length is checked before the level.
    // It also covers the range that Rms reads.
    QVERIFY(x.size() > 15000);
    // The input has an RMS of about 0.354, so the limit asks for a reduction of roughly 51 dB.
    QVERIFY2(Rms(x, 2000, 8000) < 0.001, qPrintable(QString::number(Rms(x, 2000, 8000))));
}

void TestAudioFormat::converterPassesTheStreamFormatUnchanged()
{
    AudioStreamConverter converter(ZRASR::AudioStreamFormat());
    QVERIFY(converter.IsPassThrough());
    const QByteArray block = ToneS16(440, 16000, 1, 333);
    // The comparison is byte for byte: in pass-through neither filtering nor rounding may touch
    // the samples.
    QCOMPARE(converter.Convert(block), block);
}

void TestAudioFormat::converterCarriesSplitFrames()
{
    // A stereo 16 kHz stream split in the middle of frames gives the same
    // result as the whole stream: the downmix of the two channels.
    const QAudioFormat format = Format(16000, 2, 16, QAudioFormat::SignedInt);
    const QByteArray input = Tone(format, 500);
    // Two instances are needed because a converter carries bytes over between calls; sharing one
    // would mix the two streams.
    AudioStreamConverter whole(format), split(format);
    const QByteArray expected = whole.Convert(input);
    QByteArray output;
    // A frame has 4 bytes and 333 = 83 * 4 + 1, so the cut moves by one byte per block and reaches
    // every position within a frame.
    for (int at = 0; at < input.size(); at += 333)
        output += split.Convert(input.mid(at, 333));
    QCOMPARE(output, expected);
}

void TestAudioFormat::loopbackPacketConversion_data()
{
    QTest::addColumn<int>("mixRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("step");

    // The step counts input samples between two output samples: the whole-number rate ratio times
    // the channels. 48000 / 16000 = 3, times 2 channels, is 6.
    QTest::newRow("48 kHz stereo: step 6") << 48000 << 2 << 480 << 160 << 6;
    // 44100 / 16000 is 2.76 and is cut to 2, so the step is 2 * 2 = 4. Of the 441 frames 220 pairs
    // are used and the odd last frame yields nothing.
    QTest::newRow("44.1 kHz stereo: ratio 2, step 4") << 44100 << 2 << 441 << 220 << 4;
    QTest::newRow("16 kHz mono: unchanged") << 16000 << 1 << 160 << 160 << 1;
}

void TestAudioFormat::loopbackPacketConversion()
{
    QFETCH(int, mixRate);
    QFETCH(int, channels);
    QFETCH(int, frames);
    QFETCH(int, samples);
    QFETCH(int, step);

    // Every input sample carries its own index.
    QByteArray packet(frames * channels * 2, Qt::Uninitialized);
    // The largest packet has 480 * 2 = 960 samples, so each index fits in 16 bits and identifies
    // its sample uniquely.
    for (int i = 0; i < frames * channels; ++i)
        qToLittleEndian(qint16(i), packet.data() + 2 * i);

    const QByteArray out =
        ZRASR::QAudioLoopBackCapture::ConvertPacket(packet.constData(), quint32(frames), channels, mixRate, 16000);
    QCOMPARE(out.size(), samples * 2);
    // Output sample i must be input sample i * step, which is the first channel of every ratio-th
    // frame. Averaging or filtering would give other numbers.
    for (int i = 0; i < samples; ++i)
        QCOMPARE(int(qFromLittleEndian<qint16>(out.constData() + 2 * i)), i * step);
    if (step == 1)
        QCOMPARE(out, packet);
}

// No application object is created here, so a test that needs an event loop cannot simply be
// added.
QTEST_APPLESS_MAIN(TestAudioFormat)
#include "tst_audioformat.moc"
