// Log-mel frames against a reference written here from the formulas: naive
// DFT, the triangular filters recomputed from their definition, the
// single-precision steps where the front end takes them.

#include "features/LogMelFrontEnd.h"

#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

const double kPi = 3.14159265358979323846;

// Gives 16-bit samples, zero for an unknown kind. The count must reach past the impulse position,
// so "impulse 159" needs at least 160 samples.
std::vector<std::int16_t> Signal(const QString &kind, int count)
{
    std::vector<std::int16_t> s(count, 0);
    std::uint32_t noise = 7;
    for (int i = 0; i < count; ++i) {
        if (kind == "sine")
            s[i] = static_cast<std::int16_t>(std::lround(6000 * std::sin(2 * kPi * 1000.0 * i / 16000)));
        else if (kind == "noise") {
            noise = noise * 1664525u + 1013904223u;
            // The shift leaves 13 bits with their sign, -4096 to 4095, which fits the 16-bit
            // sample.
            s[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(noise) >> 19);
        }
    }
    if (kind == "impulse 0")
        s[0] = 1000;
    if (kind == "impulse 159")
        s[159] = 1000;
    return s;
}

// Returns the bank row by row, one row of n / 2 + 1 weights per filter. An upper limit not above
// the lower one stands for half the sample rate.
std::vector<double> ReferenceFilterBank(int filters, int n, int rate, double lo, double hi)
{
    const double upper = hi > lo ? hi : rate / 2.0;
    auto mel = [](double f) { return 2595 * std::log10(1 + f / 700); };
    auto hz = [](double m) { return 700 * (std::pow(10, m / 2595) - 1); };
    std::vector<int> bin(filters + 2);
    // The filters share filters + 2 points spaced evenly in mel and rounded down to bins. For the
    // 40-filter bank the last one is floor(513 * 8000 / 16000) = floor(256.5) = 256.
    for (int p = 0; p < filters + 2; ++p)
        bin[p] = static_cast<int>(std::floor((n + 1) * hz(mel(lo) + p * (mel(upper) - mel(lo)) / (filters + 1)) / rate));
    const int columns = n / 2 + 1;
    std::vector<double> bank(filters * columns, 0.0);
    for (int i = 0; i < filters; ++i)
        for (int k = 0; k < columns; ++k) {
            // Both ranges exclude their end, so the peak at bin[i + 1] belongs to the falling side
            // and gets weight 1. When two points share a bin the range between them is empty, and
            // the division by zero is not reached.
            if (k >= bin[i] && k < bin[i + 1])
                bank[i * columns + k] = double(k - bin[i]) / (bin[i + 1] - bin[i]);
            else if (k >= bin[i + 1] && k < bin[i + 2])
                bank[i * columns + k] = double(bin[i + 2] - k) / (bin[i + 2] - bin[i + 1]);
        }
    return bank;
}

// Power of a 512-point frame as the front end defines it, via a naive DFT.
std::vector<double> ReferencePower(const std::vector<double> &x)
{
    const int n = 512;
    std::vector<double> p(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (int j = 0; j < n; ++j) {
            re += x[j] * std::cos(2 * kPi * k * j / n);
            im -= x[j] * std::sin(2 * kPi * k * j / n);
        }
        // The magnitude is rounded to single precision, squared in double and rounded again before
        // the scaling by 1 / 512. Leaving out either rounding would move the reference away from
        // the front end's steps.
        const float magnitude = static_cast<float>(std::sqrt(re * re + im * im));
        p[k] = static_cast<float>(double(magnitude) * magnitude) * (1.0 / n);
    }
    return p;
}

// Frame j has to lie wholly inside the signal, since samples 160 * j to 160 * j + 399 are read
// without a check.
std::vector<double> ReferenceLogEnergies(const std::vector<std::int16_t> &s, int j)
{
    std::vector<double> x(512, 0.0);
    for (int k = 0; k < 400; ++k) {
        const int at = 160 * j + k;
        // The predecessor comes from the whole signal, so the first sample of frame 1 is filtered
        // against sample 159. Sample 0 alone is filtered against zero. No window and no dither are
        // applied here, unlike in the MFCC reference.
        x[k] = s[at] - 0.97 * (at > 0 ? s[at - 1] : 0);
    }
    const std::vector<double> p = ReferencePower(x);
    const std::vector<double> bank = ReferenceFilterBank(40, 512, 16000, 0, 8000);
    std::vector<double> out(40);
    for (int f = 0; f < 40; ++f) {
        // The sum is rounded to single precision after each bin, so the order of the bins is part
        // of the result.
        float e = 0;
        for (int k = 0; k <= 256; ++k)
            e = static_cast<float>(e + p[k] * bank[f * 257 + k]);
        // The constant replaces an energy of exactly zero. It is not a lower limit: a smaller
        // positive energy goes to the logarithm unchanged.
        out[f] = std::log(e == 0 ? 2.2205599e-16 : double(e));
    }
    return out;
}

// Copies the bytes because reading an integer through a float pointer would be undefined
// behaviour.
float FloatFromBits(std::uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace

// The slots check the stages separately, filter bank, power spectrum, single frames and stacking,
// so a failure in a whole frame can be traced to its stage. The bank is computed by the test and
// passed in, as are the normalisation tables and the scratch buffer.
class TestLogMelFrontEnd : public QObject {
    Q_OBJECT

private slots:
    void filterBankMatchesItsDefinition_data()
    {
        QTest::addColumn<int>("filters");
        QTest::addColumn<int>("fftSize");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<int>("effectiveHigh");
        QTest::newRow("engine bank") << 40 << 512 << 0 << 8000 << 8000;
        QTest::newRow("high not above low") << 40 << 512 << 300 << 300 << 8000;
        // The 42 points fall between floor(257 * 100 / 16000) = 1 and floor(257 * 1000 / 16000) =
        // 16, so many share a bin and some filters have an empty side.
        QTest::newRow("narrow band, coinciding points") << 40 << 256 << 100 << 1000 << 1000;
    }

    void filterBankMatchesItsDefinition()
    {
        QFETCH(int, filters);
        QFETCH(int, fftSize);
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(int, effectiveHigh);
        const std::vector<double> bank = ComputeMelFilterBank(filters, fftSize, 16000, low, high);
        // Comparing the vectors is exact, with no tolerance, so the weights must come from the
        // same floating-point operations. The reference gets the limit expected to be in force,
        // 8000 for the row with 300 and 300, and does not rely on its own fallback.
        QCOMPARE(bank, ReferenceFilterBank(filters, fftSize, 16000, low, effectiveHigh));
        for (double w : bank)
            QVERIFY(w >= 0.0 && w <= 1.0 && std::isfinite(w));
    }

    void lastPointOfTheEngineBankIsBin256()
    {
        const std::vector<double> bank = ComputeMelFilterBank(40, 512, 16000, 0, 8000);
        // Row 39 of 257 weights is the last filter. Its falling side ends on bin 256, where the
        // weight is 0, while bin 255 still counts.
        const double *last = bank.data() + 39 * 257;
        QCOMPARE(last[256], 0.0);
        QVERIFY(last[255] > 0.0);
    }

    void powerSpectrumOfADft()
    {
        const std::vector<std::int16_t> s = Signal("noise", 1024);
        std::vector<double> frames(1024);
        for (int i = 0; i < 1024; ++i)
            frames[i] = s[i];
        // Two frames of 512 values lying one after the other, without overlap, give two rows of
        // 257 powers.
        const std::vector<double> power = ComputePowerSpectrum(frames.data(), 2, 512);
        QCOMPARE(int(power.size()), 2 * 257);
        for (int f = 0; f < 2; ++f) {
            const std::vector<double> reference
                = ReferencePower(std::vector<double>(frames.begin() + 512 * f, frames.begin() + 512 * (f + 1)));
            for (int k = 0; k <= 256; ++k) {
                // The magnitude is rounded to single precision on both sides:
                // FFT and DFT may round to neighbouring floats (2 ulp after squaring).
                QVERIFY(std::fabs(power[f * 257 + k] - reference[k]) <= 3e-7 * reference[k] + 1e-30);
            }
        }
    }

    void framesMatchTheReference_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("frame");
        QTest::newRow("sine frame 0") << "sine" << 0;
        QTest::newRow("sine frame 3") << "sine" << 3;
        QTest::newRow("noise frame 2") << "noise" << 2;
        QTest::newRow("first sample against zero") << "impulse 0" << 0;
        // Frame 1 covers samples 160 to 559, so the impulse is outside it and shows only through
        // the filter: its first value becomes 0 - 0.97 * 1000 = -970. Ignoring the previous sample
        // would leave the frame silent.
        QTest::newRow("frame 1 against sample 159") << "impulse 159" << 1;
    }

    void framesMatchTheReference()
    {
        QFETCH(QString, signal);
        QFETCH(int, frame);
        // 1200 samples hold frames 0 to 5, more than the highest frame in the table needs.
        const std::vector<std::int16_t> s = Signal(signal, 1200);
        const std::vector<double> bank = ComputeMelFilterBank(40, 512, 16000, 0, 8000);
        std::vector<double> scratch;
        const std::vector<float> got = ComputeLogMelFrame(s.data(), s.size(), frame, LogMelMeanKorean,
                                                          LogMelStdKorean, bank, scratch);
        const std::vector<double> reference = ReferenceLogEnergies(s, frame);
        QCOMPARE(int(got.size()), 40);
        for (int f = 0; f < 40; ++f) {
            const double expected = (reference[f] - LogMelMeanKorean[f]) / LogMelStdKorean[f];
            // A one-ulp difference of a power value moves the single-precision
            // energy sum by at most a few ulp (relative 1e-6), its logarithm by
            // 1e-6; the divisors are above 3.
            QVERIFY2(std::fabs(got[f] - expected) < 2e-6,
                     qPrintable(QString("filter %1: %2 vs %3").arg(f).arg(got[f]).arg(expected)));
        }
    }

    void silentFrameUsesTheZeroEnergyFloor()
    {
        const std::vector<std::int16_t> silence(400, 0);
        const std::vector<double> bank = ComputeMelFilterBank(40, 512, 16000, 0, 8000);
        std::vector<double> scratch;
        // A mean of 0 and a divisor of 1 make the normalisation do nothing, so the result is the
        // bare logarithm.
        const std::vector<float> zero(40, 0.0f), one(40, 1.0f);
        const std::vector<float> got = ComputeLogMelFrame(silence.data(), silence.size(), 0, zero.data(),
                                                          one.data(), bank, scratch);
        // The bit pattern fixes the exact float. The next check ties it to the decimal constant
        // used in the reference, and its logarithm is about -36.04.
        const float floorValue = FloatFromBits(0x258001AEu);
        QVERIFY(std::fabs(floorValue - 2.2205599e-16f) < 1e-22f);
        QCOMPARE(int(got.size()), 40);
        for (float v : got)
            QCOMPARE(v, static_cast<float>(std::log(double(floorValue))));
    }

    void frameAndRowCounts_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("rows");
        QTest::newRow("399 samples") << 399 << 0 << 0;
        QTest::newRow("400 samples") << 400 << 1 << 0;
        QTest::newRow("560 samples") << 560 << 2 << 0;
        QTest::newRow("7 frames") << 400 + 6 * 160 << 7 << 0;
        // A stacked row takes eight frames and the next one starts three frames later, so the
        // first row appears at 8 frames and the second at 8 + 3 = 11.
        QTest::newRow("8 frames") << 400 + 7 * 160 << 8 << 1;
        QTest::newRow("11 frames") << 400 + 10 * 160 << 11 << 2;
    }

    void frameAndRowCounts()
    {
        QFETCH(int, samples);
        QFETCH(int, frames);
        QFETCH(int, rows);
        QCOMPARE(LogMelFrameCount(samples), frames);
        QCOMPARE(StackedRowCount(frames), rows);

        const std::vector<std::int16_t> s = Signal("noise", samples);
        const std::vector<double> bank = ComputeMelFilterBank(40, 512, 16000, 0, 8000);
        std::vector<double> scratch;
        // The frame count used as an index is one past the last frame, and for 399 samples it is
        // frame 0 itself. Both must give an empty result.
        QVERIFY(ComputeLogMelFrame(s.data(), s.size(), frames, LogMelMeanChinese, LogMelStdChinese, bank,
                                   scratch).empty());
    }

    void stackedRowsConcatenateFramesOldestFirst()
    {
        std::vector<std::vector<float>> frames(11);
        for (int i = 0; i < 11; ++i)
            for (int f = 0; f < 40; ++f)
                frames[i].push_back(100.0f * i + f);
        const std::vector<float> second = StackLogMelFrames(frames, 1);
        QCOMPARE(int(second.size()), 320);
        // Row 1 starts at frame 3 and ends at frame 10, the last of the eleven. Row 2 would start
        // at 6 and need 14 frames, so it must come back empty.
        for (int i = 0; i < 8; ++i)
            for (int f = 0; f < 40; ++f)
                QCOMPARE(second[i * 40 + f], 100.0f * (3 + i) + f);
        QVERIFY(StackLogMelFrames(frames, 2).empty());
    }

    void normalisationTableEnds_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<QVector<double>>("ends");
        QTest::newRow("chinese means") << 0 << QVector<double>{5.23042, 6.17508, 8.65746, 8.02017};
        QTest::newRow("chinese divisors") << 1 << QVector<double>{6.18612, 6.06173, 6.03724, 5.92408};
        QTest::newRow("korean means") << 2 << QVector<double>{6.85097, 7.94827, 9.99473, 9.74450};
        QTest::newRow("korean divisors") << 3 << QVector<double>{4.06594, 4.01116, 3.19236, 3.15347};
    }

    void normalisationTableEnds()
    {
        QFETCH(int, table);
        QFETCH(QVector<double>, ends);
        const float *tables[] = {LogMelMeanChinese, LogMelStdChinese, LogMelMeanKorean, LogMelStdKorean};
        const float *t = tables[table];
        // The four numbers in a data row are the first two and last two entries of a table, which
        // shows up a shifted or shortened table.
        const int at[] = {0, 1, 38, 39};
        for (int i = 0; i < 4; ++i)
            QVERIFY(std::fabs(t[at[i]] - ends[i]) < 5e-6);
        // The divisors must not be zero, since the normalisation divides by them. The means are
        // positive in both tables as well.
        for (int i = 0; i < 40; ++i)
            QVERIFY(t[i] > 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestLogMelFrontEnd)
#include "tst_logmelfrontend.moc"
