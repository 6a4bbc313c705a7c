// The synthetic model files have the exact sizes of the real ones, and the
// values written are the values a reader gets back.

#include "AcousticModelWriter.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <numeric>

using namespace recognizer_test;

namespace {

// Reads a half value by the recognizer's field-moving rule, written out
// independently here.
float DecodeHalf(std::uint16_t h)
{
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    // No exponent code is special: 0x0000 reads as 2^-15 and 0x7C00 as 65536, where IEEE halves
    // would give zero and infinity.
    const int exponent = (h >> 10) & 0x1F;
    const double mantissa = 1.0 + (h & 0x3FF) / 1024.0;
    return static_cast<float>(sign * mantissa * std::pow(2.0, exponent - 15));
}

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data, if there is one, to fill its table of rows.
class TestAcousticModelWriter : public QObject {
    Q_OBJECT

private slots:
    void recurrentFileSizes_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<qint64>("values");
        QTest::addColumn<qint64>("bytes");
        // Bytes are two per value plus 21 counts of four bytes: 2 * 7504384 + 84 = 15008852.
        QTest::newRow("chinese small") << 0 << qint64(7504384) << qint64(15008852);
        QTest::newRow("chinese large") << 1 << qint64(15026176) << qint64(30052436);
        QTest::newRow("korean") << 2 << qint64(9170432) << qint64(18340948);
    }

    void recurrentFileSizes()
    {
        QFETCH(int, variant);
        QFETCH(qint64, values);
        QFETCH(qint64, bytes);
        // The order must match the variant numbers in the table.
        const RecurrentModelShape shapes[] = {ChineseSmallShape(), ChineseLargeShape(), KoreanShape()};
        const auto sizes = RecurrentTensorSizes(shapes[variant]);
        QCOMPARE(sizes.size(), std::size_t(21));
        QCOMPARE(qint64(std::accumulate(sizes.begin(), sizes.end(), std::size_t(0))), values);

        QTemporaryDir dir;
        const QString path = dir.filePath("asr_model");
        std::string error;
        QVERIFY(WriteRecurrentModel(path.toStdString(), shapes[variant], ConstantFill(0.5f), &error));
        QCOMPARE(QFileInfo(path).size(), bytes);
    }

    void tdnnFileSizes_data()
    {
        QTest::addColumn<int>("inputDim");
        QTest::addColumn<int>("outputs");
        QTest::addColumn<qint64>("values");
        // Layer 0 has 24375 weights, layers 1 to 9 have 8203125, layer 10 has 3970000, and the
        // biases add 12602, which makes 12210102.
        QTest::newRow("english") << 13 << 6352 << qint64(12210102);
        QTest::newRow("japanese") << 40 << 6368 << qint64(12270743);
    }

    void tdnnFileSizes()
    {
        QFETCH(int, inputDim);
        QFETCH(int, outputs);
        QFETCH(qint64, values);
        const auto sizes = TdnnTensorSizes(inputDim, outputs);
        QCOMPARE(sizes.size(), std::size_t(22));
        QCOMPARE(qint64(std::accumulate(sizes.begin(), sizes.end(), std::size_t(0))), values);

        QTemporaryDir dir;
        const QString path = dir.filePath("asr_model");
        QVERIFY(WriteTdnnModel(path.toStdString(), inputDim, outputs, ConstantFill(1.0f)));
        // Four bytes per value and nothing else, since this format has no counts.
        QCOMPARE(QFileInfo(path).size(), values * 4);
    }

    void halfBitsRoundTrip_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("bits");
        QTest::newRow("one") << 1.0f << 0x3C00;
        // The float exponent field of 2 is 128, so the half field is 16, or 0x4000, and the sign
        // adds 0x8000.
        QTest::newRow("minus two") << -2.0f << 0xC000;
        QTest::newRow("smallest") << 3.0517578125e-05f << 0x0000;
        QTest::newRow("zero reads as smallest") << 0.0f << 0x0000;
        QTest::newRow("65536") << 65536.0f << 0x7C00;
    }

    void halfBitsRoundTrip()
    {
        QFETCH(float, value);
        QFETCH(int, bits);
        QCOMPARE(int(HalfBitsFor(value)), bits);
    }

    // Random values are chosen so that they survive a half file unchanged.
    void randomFillIsHalfExact()
    {
        const TensorFill fill = RandomFill(7, 0.25f);
        for (std::size_t i = 0; i < 5000; ++i) {
            const float v = fill(3, i);
            QVERIFY(std::fabs(v) <= 0.25f);
            QCOMPARE(DecodeHalf(HalfBitsFor(v)), v);
        }
        // A fill built anew from the same seed must agree even though the first one has already
        // been called thousands of times; this would fail if a fill kept running state.
        QCOMPARE(fill(3, 17), RandomFill(7, 0.25f)(3, 17));
        QVERIFY(fill(3, 17) != RandomFill(8, 0.25f)(3, 17));
    }

    void designedTensorsOverrideTheFill()
    {
        const TensorFill fill = DesignedFill(ConstantFill(2.0f), {{4, {1.0f, -1.0f}}});
        QCOMPARE(fill(4, 0), 1.0f);
        QCOMPARE(fill(4, 1), -1.0f);
        // The designed vector holds two values, so element 2 already comes from the constant fill,
        // as does every element of tensor 5.
        QCOMPARE(fill(4, 2), 2.0f);
        QCOMPARE(fill(5, 0), 2.0f);
    }

    void unwritablePathReportsTheFile()
    {
        std::string error;
        // Opening a file for writing does not create missing folders, so the writer fails at once.
        // The four values are still requested and dropped, and the message from the failed open is
        // the one that arrives.
        QVERIFY(!WriteRawFloatFile("/nonexistent-dir/x", 4, ConstantFill(0), &error));
        QVERIFY(error.find("/nonexistent-dir/x") != std::string::npos);
    }
};

// Runs with a core application object only, so no display is needed.
QTEST_GUILESS_MAIN(TestAcousticModelWriter)
#include "tst_acousticmodelwriter.moc"
