// MFCC rows against a reference written here from the formulas alone: naive
// DFT, the mel bank, DCT and lifter in double precision, with the dither
// reproduced from its 15-bit generator.

#include "features/DitherGenerator.h"
#include "features/FeatureExtractor.h"
#include "features/RealFft.h"

#include <QtTest>

#include <cmath>
#include <ctime>
#include <iostream>
#include <sstream>

namespace {

const double kPi = 3.14159265358979323846;

// Captures std::cerr for the life of the object.
class CerrCapture {
public:
    CerrCapture() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
    // The destructor body runs before the members are destroyed, so std::cerr stops using m_text
    // while it still exists.
    ~CerrCapture() { std::cerr.rdbuf(m_old); }
    std::string Text() const { return m_text.str(); }

private:
    // Must stay declared before m_old: members are initialised in declaration order, and the
    // initialiser of m_old already takes the buffer of m_text.
    std::ostringstream m_text;
    std::streambuf *m_old;
};

// Gives whole-number samples held as doubles. A kind that matches no branch, such as "silence",
// leaves the zeros in place.
std::vector<double> TestSignal(const QString &kind, int count)
{
    std::vector<double> s(count, 0.0);
    std::uint32_t noise = 99;
    for (int i = 0; i < count; ++i) {
        if (kind == "sine")
            s[i] = std::round(8000.0 * std::sin(2.0 * kPi * 440.0 * i / 16000.0));
        else if (kind == "chirp")
            s[i] = std::round(3000.0 * std::sin(2.0 * kPi * (100.0 + 0.2 * i) * i / 16000.0));
        else if (kind == "noise") {
            noise = noise * 1664525u + 1013904223u;
            // The arithmetic shift keeps the top 12 bits with their sign, so the noise lies
            // between -2048 and 2047.
            s[i] = static_cast<double>(static_cast<std::int32_t>(noise) >> 20);
        }
    }
    return s;
}

// Reference MFCC of one frame, all in double precision.
std::vector<double> ReferenceMfcc(const std::vector<double> &samples, int frame, int melBins, int cepstra,
                                  std::uint32_t seed)
{
    // The caller must supply at least frame * 160 + 400 samples. The last 112 places of the padded
    // buffer stay zero, without dither or window.
    const int length = 400, shift = 160, padded = 512;
    std::vector<double> x(padded, 0.0);
    for (int i = 0; i < length; ++i)
        x[i] = samples[frame * shift + i];

    // 15-bit generator: state = state * 214013 + 2531011, draw = bits 16..30.
    std::uint32_t state = seed;
    auto draw = [&state] {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    };
    for (int i = 0; i < length; ++i) {
        // Two draws per sample, in this order: the first sets the radius of the Gaussian value and
        // the second its angle. They are separate statements because the order of two calls inside
        // one expression is not fixed, and swapping them would change the dither. Adding 1 keeps
        // the logarithm's argument between 1/32769 and 32768/32769, so it is finite and the root
        // is taken of a positive number.
        const int r1 = draw();
        const int r2 = draw();
        x[i] += std::cos(2 * kPi * (r2 + 1) / 32769.0) * std::sqrt(-2 * std::log((r1 + 1) / 32769.0));
    }
    // Sum and mean are kept in single precision on purpose while the rest is double. Their
    // rounding shifts all 400 samples, so changing the type changes the reference.
    float sum = 0;
    for (int i = 0; i < length; ++i)
        sum += static_cast<float>(x[i]);
    const float mean = sum / length;
    for (int i = 0; i < length; ++i)
        x[i] -= mean;
    // Runs from the end so that x[j - 1] still holds its unfiltered value when it is used. Going
    // forwards would feed filtered samples back in.
    for (int j = length - 1; j > 0; --j)
        x[j] -= 0.97 * x[j - 1];
    // The first sample has no predecessor inside the frame and uses itself, leaving 0.03 of its
    // value. The sample before the frame is not consulted.
    x[0] -= 0.97 * x[0];
    // A raised cosine to the power 0.85: zero at both ends of the 400 samples and close to 1 in
    // the middle.
    for (int i = 0; i < length; ++i)
        x[i] *= std::pow(0.5 - 0.5 * std::cos(2 * kPi * i / (length - 1)), 0.85);

    std::vector<double> power(padded / 2 + 1);
    for (int k = 0; k <= padded / 2; ++k) {
        double re = 0, im = 0;
        for (int n = 0; n < padded; ++n) {
            re += x[n] * std::cos(2 * kPi * k * n / padded);
            im -= x[n] * std::sin(2 * kPi * k * n / padded);
        }
        power[k] = re * re + im * im;
    }

    auto mel = [](double f) { return 1127.0 * std::log(1.0 + f / 700.0); };
    const double low = mel(20.0), delta = (mel(8000.0) - low) / (melBins + 1);
    std::vector<double> logMel(melBins);
    // Filter b is a triangle on the mel axis from low + b * delta to low + (b + 2) * delta with
    // its peak of 1 halfway, so neighbouring filters overlap by one delta.
    for (int b = 0; b < melBins; ++b) {
        double e = 0;
        // Stops before bin 256, so the power at the Nyquist frequency goes into no filter although
        // it was computed.
        for (int k = 0; k < padded / 2; ++k) {
            const double v = mel(k * 16000.0 / padded);
            const double l = low + b * delta, c = l + delta, r = c + delta;
            if (v > l && v < r)
                e += power[k] * (v <= c ? (v - l) / delta : (r - v) / delta);
        }
        // The floor of 2^-52 keeps the logarithm finite when a filter collects no energy.
        logMel[b] = std::log(std::max(e, std::pow(2.0, -52)));
    }
    std::vector<double> out(cepstra);
    for (int i = 0; i < cepstra; ++i) {
        // Rounded to single precision to agree with the extractor's DCT table, whose first entry
        // is checked for the same rounding further down.
        const double norm = static_cast<float>(std::sqrt((i == 0 ? 1.0 : 2.0) / melBins));
        double c = 0;
        for (int j = 0; j < melBins; ++j)
            c += logMel[j] * norm * std::cos(kPi / melBins * (j + 0.5) * i);
        // The lifter weight is 1 for cepstrum 0 and rises to 1 + 11 = 12 for cepstrum 11, where
        // the sine reaches 1.
        out[i] = c * (1.0 + 11.0 * std::sin(kPi * i / 22.0));
    }
    return out;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one of the same name ending in
// _data. MfccExtractor13 and MfccExtractor40 are globals shared by the slots, so a seed source set
// on them outlasts the slot that set it. Tests needing other options build their own extractor.
class TestFeatureExtractor : public QObject {
    Q_OBJECT

private slots:
    void ditherGeneratorDrawsFifteenBits()
    {
        // The classic sequence of this generator after seeding with 1.
        DitherGenerator generator(1);
        // The first value by hand: 1 * 214013 + 2531011 = 2745024, and shifting that right by 16
        // bits gives 41.
        const int expected[] = {41, 18467, 6334, 26500, 19169};
        for (int value : expected)
            QCOMPARE(generator.Next(), value);
        // Starts from a state with all 32 bits set, to show that the high bit of the state does
        // not leak into a draw as a sign or a 16th bit.
        generator.Seed(0xFFFFFFFFu);
        for (int i = 0; i < 100000; ++i) {
            const int v = generator.Next();
            QVERIFY(v >= 0 && v <= 32767);
        }
    }

    void realFftPacksLikeTheDft()
    {
        const int n = 512;
        std::vector<double> x = TestSignal("noise", n), packed(n);
        RealFft(n).Compute(x.data(), packed.data());
        for (int k = 0; k <= n / 2; ++k) {
            double re = 0, im = 0;
            for (int j = 0; j < n; ++j) {
                re += x[j] * std::cos(2 * kPi * k * j / n);
                im -= x[j] * std::sin(2 * kPi * k * j / n);
            }
            // The 257 bins fit into 512 doubles because bins 0 and 256 of a real signal have no
            // imaginary part: their real parts share the first two places. Bin k in between sits
            // at 2k and 2k + 1, so bin 3 is at 6 and 7.
            const double gotRe = k == 0 ? packed[0] : k == n / 2 ? packed[1] : packed[2 * k];
            const double gotIm = (k == 0 || k == n / 2) ? 0.0 : packed[2 * k + 1];
            // Values reach ~1e5; double rounding over 512 terms stays far below 1e-6.
            QVERIFY2(std::fabs(gotRe - re) < 1e-6 && std::fabs(gotIm - im) < 1e-6, qPrintable(QString::number(k)));
        }
    }

    void cepstraMatchTheReference_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("melBins");
        QTest::addColumn<int>("cepstra");
        for (const char *kind : {"sine", "chirp", "noise", "silence"}) {
            // The number in the row name is the cepstrum count. The bin count picks the extractor
            // in the test: 23 for MfccExtractor13, 40 for MfccExtractor40.
            QTest::newRow(qPrintable(QString("%1 13").arg(kind))) << QString(kind) << 23 << 13;
            QTest::newRow(qPrintable(QString("%1 40").arg(kind))) << QString(kind) << 40 << 40;
        }
    }

    void cepstraMatchTheReference()
    {
        QFETCH(QString, signal);
        QFETCH(int, melBins);
        QFETCH(int, cepstra);
        FeatureExtractor &extractor = melBins == 23 ? MfccExtractor13 : MfccExtractor40;
        const std::uint32_t seed = 12345;
        extractor.SetDitherSeedSource([] { return 12345u; });
        const int frames = 6;
        // Exactly enough for six frames, 400 + 5 * 160 = 1200 samples, so the last frame ends on
        // the last sample.
        const std::vector<double> samples = TestSignal(signal, 400 + 160 * (frames - 1));
        std::vector<std::vector<double>> rows;
        QVERIFY(extractor.ComputeFeatures(samples, frames, cepstra, rows));
        QCOMPARE(int(rows.size()), frames);
        for (int f = 0; f < frames; ++f) {
            // The reference starts from the same seed in each frame, so the rows agree only if the
            // extractor restarts its dither for each frame instead of running on from the previous
            // one.
            const std::vector<double> expected = ReferenceMfcc(samples, f, melBins, cepstra, seed);
            QCOMPARE(int(rows[f].size()), cepstra);
            for (int i = 0; i < cepstra; ++i) {
                // Both sides are double precision; they differ only by FFT
                // versus direct DFT rounding (relative ~1e-13 in every power
                // value, the dither keeps every mel energy well above 0).
                QVERIFY2(std::fabs(rows[f][i] - expected[i]) < 1e-7,
                         qPrintable(QString("frame %1 cepstrum %2: %3 vs %4")
                                        .arg(f).arg(i).arg(rows[f][i]).arg(expected[i])));
            }
        }
        // The extractor is global, so the fixed seed is replaced by the clock rather than left in
        // force for later users.
        extractor.SetDitherSeedSource([] { return static_cast<std::uint32_t>(std::time(nullptr)); });
    }

    // The dither of a silent frame makes its cepstra depend on the seed, and
    // they stay finite.
    void silentFrameIsDitheredAndFinite()
    {
        FeatureExtractor extractor(23, 13, 16000, 10, 25);
        std::uint32_t seed = 1;
        // Captured by reference, so assigning to seed below changes the dither of the second call
        // without installing a new source.
        extractor.SetDitherSeedSource([&seed] { return seed; });
        const std::vector<double> silence(400, 0.0);
        std::vector<std::vector<double>> first, second;
        QVERIFY(extractor.ComputeFeatures(silence, 1, 13, first));
        seed = 2;
        QVERIFY(extractor.ComputeFeatures(silence, 1, 13, second));
        QVERIFY(first[0] != second[0]);
        for (double v : first[0])
            QVERIFY(std::isfinite(v));
    }

    void tooShortLeavesTheOutputAlone_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("message");
        QTest::newRow("no frame") << 400 << 0 << "audio too short, less than 1 frame can be sampled\n";
        QTest::newRow("samples end early") << 399 << 1 << "audio too short for 1 frames: 399 samples\n";
        // Two frames need 400 + 160 = 560 samples, so 559 is the longest input that still fails.
        QTest::newRow("second frame missing") << 559 << 2 << "audio too short for 2 frames: 559 samples\n";
    }

    void tooShortLeavesTheOutputAlone()
    {
        QFETCH(int, samples);
        QFETCH(int, frames);
        QFETCH(QString, message);
        // A recognisable row put in beforehand, to show that a refused call neither clears nor
        // resizes the output.
        std::vector<std::vector<double>> rows = {{1.0, 2.0}};
        CerrCapture capture;
        QVERIFY(!MfccExtractor13.ComputeFeatures(std::vector<double>(samples, 0.0), frames, 13, rows));
        QCOMPARE(QString::fromStdString(capture.Text()), message);
        QCOMPARE(rows, (std::vector<std::vector<double>>{{1.0, 2.0}}));
    }

    void invalidOptionsAreCorrected_data()
    {
        QTest::addColumn<int>("melBins");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("lengthMs");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("usedBins");
        QTest::addColumn<int>("usedLength");
        QTest::newRow("two mel bins") << 2 << 16000.0 << 25.0
            << "must have at least 3 mel_bins\napplying modification: num_mel_bin = 3\n" << 3 << 400;
        QTest::newRow("narrow window") << 23 << 16000.0 << 3.0
            << "window is too narrow : 3\napplying modification : frame_length_ms = 25\n"
               "please widen the window, 25ms is recommended\n" << 23 << 400;
        // The used length is the rate times the window: 3000 * 0.025 = 75 samples. This row
        // expects a warning without any option being changed.
        QTest::newRow("low rate") << 23 << 3000.0 << 25.0
            << "the frequence of audio is too low, please do resampling or use higher freq audios\n" << 23 << 75;
        // The Nyquist frequency is 15 here, below the default low frequency of 20. The window of
        // 30 * 0.025 = 0.75 samples is cut to 0, and both warnings come in this order.
        QTest::newRow("low frequency above nyquist") << 23 << 30.0 << 25.0
            << "bad values: low-freq is lower than nyquist\nlow-freq 20 vs nyquist 15\n"
               "applying modification: low_freq_ = 0\n"
               "please check whether the freq of audio is appropirate or use lower low-freq\n"
               "the frequence of audio is too low, please do resampling or use higher freq audios\n" << 23 << 0;
    }

    void invalidOptionsAreCorrected()
    {
        QFETCH(int, melBins);
        QFETCH(double, rate);
        QFETCH(double, lengthMs);
        QFETCH(QString, message);
        QFETCH(int, usedBins);
        QFETCH(int, usedLength);
        // Has to exist before the extractor, because the messages under test are written by its
        // constructor.
        CerrCapture capture;
        FeatureExtractor extractor(melBins, 13, rate, 10, lengthMs);
        QCOMPARE(QString::fromStdString(capture.Text()), message);
        QCOMPARE(extractor.MelBinCount(), usedBins);
        // The DCT table is square in the corrected bin count, whatever number of cepstra was asked
        // for.
        QCOMPARE(int(extractor.Dct().size()), usedBins * usedBins);
        QCOMPARE(int(extractor.MelWeights().size()), usedBins);
        QCOMPARE(extractor.FrameLength(), usedLength);
    }

    // More cepstra than mel bins: the DCT has no rows for the others.
    void cepstraBeyondTheMelBinsStayZero()
    {
        FeatureExtractor extractor(5, 13, 16000, 10, 25);
        extractor.SetDitherSeedSource([] { return 7u; });
        std::vector<std::vector<double>> rows;
        QVERIFY(extractor.ComputeFeatures(std::vector<double>(400, 100.0), 1, 13, rows));
        QCOMPARE(int(rows[0].size()), 13);
        // Five bins give cepstra 0 to 4. The row still has the 13 places requested, and 5 to 12
        // hold zero.
        for (int i = 5; i < 13; ++i)
            QCOMPARE(rows[0][i], 0.0);
        // Without this check a row of nothing but zeros would pass too.
        QVERIFY(rows[0][0] != 0.0);
    }

    void derivedTablesOfTheEnglishExtractor()
    {
        QCOMPARE(MfccExtractor13.FrameLength(), 400);
        QCOMPARE(MfccExtractor13.FrameShift(), 160);
        QCOMPARE(MfccExtractor13.PaddedLength(), 512);
        QCOMPARE(MfccExtractor13.Lifter()[0], 1.0);
        QCOMPARE(MfccExtractor13.Lifter()[11], 12.0);
        // Normalisers rounded to single precision.
        QCOMPARE(MfccExtractor13.Dct()[0], double(float(std::sqrt(1.0 / 23))));
        // No mel weight reaches the Nyquist bin.
        for (std::size_t b = 0; b < MfccExtractor13.MelWeights().size(); ++b)
            QVERIFY(MfccExtractor13.MelFirstBin()[b] + int(MfccExtractor13.MelWeights()[b].size()) <= 256);
    }
};

// Runs without a GUI. The class sits in a source file, so its moc output is included below, where
// the class is already defined.
QTEST_GUILESS_MAIN(TestFeatureExtractor)
#include "tst_featureextractor.moc"
