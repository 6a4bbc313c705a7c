// Model file readers: the half rule, exact full-size files read into their
// tensors at the offsets the network dimensions imply, and every refusal.

#include "AcousticModelWriter.h"
#include "StdoutCapture.h"
#include "nnet/ModelFiles.h"
#include "nnet/RecurrentAcousticModel.h"
#include "nnet/TdnnAcousticModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace recognizer_test;

namespace {

// Both this function and Shape take the same index: 0 is the small Chinese model, 1 the large one,
// 2 the Korean one. The two arrays must keep the same order, or the tests would compare one
// model's offsets with another model's dimensions. An index outside 0 to 2 reads past the array.
const RecurrentModelLayout &Layout(int variant)
{
    const RecurrentModelLayout *layouts[] = {&ChineseAcousticModelSmall, &ChineseAcousticModelLarge,
                                             &KoreanAcousticModel};
    // The reference names one of the global layout objects, not the local pointer array, so it
    // stays valid after the return.
    return *layouts[variant];
}

RecurrentModelShape Shape(int variant)
{
    const RecurrentModelShape shapes[] = {ChineseSmallShape(), ChineseLargeShape(), KoreanShape()};
    return shapes[variant];
}

// One weight buffer for every case: it is allocated once, as the engine
// does, since mapping 60 MB of fresh pages costs more than reading a model.
std::vector<float> &Buffer(float fill)
{
    // The static vector is shared by every caller, so a new call wipes what an earlier case loaded
    // and all returned references alias one storage. Refilling the whole length gives each case a
    // known background value against which stray writes show.
    static std::vector<float> buffer(kAcousticModelBufferFloats);
    std::fill(buffer.begin(), buffer.end(), fill);
    return buffer;
}

} // namespace

// Qt Test calls each private slot as a test. Where a slot has a twin ending in _data, the twin
// runs first and the test then runs once per row it added.
class TestModelFiles : public QObject {
    Q_OBJECT

private slots:
    void halfToFloat_data()
    {
        // The rows pin a rule without special exponents: the value is (1 + mantissa/1024) *
        // 2^(exponent - 15) with the sign applied. So 0x3E00 has exponent 15 and mantissa 512 and
        // gives 1.5, while 0x7C00 has exponent 31 and gives 2^16 = 65536 instead of infinity.
        // Exponent 0 follows the same formula, which is why code 0 is 2^-15 and not zero.
        QTest::addColumn<int>("half");
        QTest::addColumn<double>("value");
        QTest::newRow("zero reads as 2^-15") << 0x0000 << std::pow(2.0, -15);
        QTest::newRow("one") << 0x3C00 << 1.0;
        QTest::newRow("minus two") << 0xC000 << -2.0;
        QTest::newRow("infinity code reads as 65536") << 0x7C00 << 65536.0;
        QTest::newRow("subnormal code") << 0x0001 << (1.0 + 1.0 / 1024) * std::pow(2.0, -15);
        QTest::newRow("largest") << 0x7FFF << (2.0 - 1.0 / 1024) * 65536.0;
        QTest::newRow("one and a half") << 0x3E00 << 1.5;
    }

    void halfToFloat()
    {
        QFETCH(int, half);
        QFETCH(double, value);
        // The code travels as an int so that 0xC000 stays positive in the table; the cast to 16
        // bits loses nothing. Widening the float result to double is exact.
        QCOMPARE(double(HalfToFloat(static_cast<std::uint16_t>(half))), value);
    }

    // The offset tables agree with the network dimensions, and a full-size
    // file lands every tensor at its offset.
    void recurrentModelReadsIntoItsTensors_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("chinese small") << 0;
        QTest::newRow("chinese large") << 1;
        QTest::newRow("korean") << 2;
    }

    void recurrentModelReadsIntoItsTensors()
    {
        QFETCH(int, variant);
        const RecurrentModelLayout &layout = Layout(variant);
        const std::vector<std::size_t> sizes = RecurrentTensorSizes(Shape(variant));
        std::size_t offset = 0;
        // The expected offset of a tensor is the sum of the sizes before it. The Korean tensor 0
        // has 491520 values, so tensor 1 must start at 491520, with no gap or padding between
        // tensors.
        for (int k = 0; k < kRecurrentTensorCount; ++k) {
            QCOMPARE(layout.offsets[k], offset);
            offset += sizes[k];
        }
        // After the loop the running sum is the size of the whole model, which must equal the
        // layout's total and also fit the shared buffer.
        QCOMPARE(layout.total, offset);
        QVERIFY(layout.total <= kAcousticModelBufferFloats);

        // Each tensor starts with -(k + 1) and ends with k + 1; 0.5 elsewhere.
        const TensorFill fill = [&sizes](int k, std::size_t i) {
            // The end markers differ for every tensor, so a read that is off by one value or swaps
            // two tensors is noticed: tensor 4 begins with -5 and ends with 5. These small numbers
            // are exact in half precision, so writing and reading them back loses nothing.
            return i == 0 ? -(k + 1.0f) : i + 1 == sizes[k] ? k + 1.0f : 0.5f;
        };
        QTemporaryDir dir;
        const std::string path = dir.filePath("asr_model").toStdString();
        QVERIFY(WriteRecurrentModel(path, Shape(variant), fill));
        std::vector<float> &buffer = Buffer(-7.0f);
        QVERIFY(ReadHalfTensorFile(path, buffer.data(), buffer.size(), layout));
        // The tensor list is built from the buffer's start address and the layout's offsets, so
        // the checks below look at the same memory the reader filled.
        const TensorList tensors = RecurrentTensors(buffer.data(), layout);
        QCOMPARE(int(tensors.size()), kRecurrentTensorCount);
        for (int k = 0; k < kRecurrentTensorCount; ++k) {
            QCOMPARE(tensors[k][0], -(k + 1.0f));
            QCOMPARE(tensors[k][sizes[k] - 1], k + 1.0f);
            QCOMPARE(tensors[k][1], 0.5f);
        }
        // The value just past the model must still be the background. The guard is needed because
        // a model that fills the buffer completely has no such element to look at.
        if (layout.total < buffer.size())
            QCOMPARE(buffer[layout.total], -7.0f);
    }

    void smallChineseModelBoundary_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("small");
        // The limit is inclusive: 16 * 1024 * 1024 = 16777216 bytes still counts as small, and one
        // byte more does not.
        QTest::newRow("16 MiB") << qint64(16777216) << true;
        QTest::newRow("one byte more") << qint64(16777217) << false;
    }

    void smallChineseModelBoundary()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, small);
        QTemporaryDir dir;
        const std::string path = dir.filePath("asr_model_ch").toStdString();
        QVERIFY(WriteFilledFile(path, static_cast<std::size_t>(bytes), 0));
        QCOMPARE(qint64(FileSize(path)), bytes);
        QCOMPARE(FileSize(path) <= kSmallChineseModelMaxBytes, small);
        // A file that does not exist reports -1, not 0, which keeps it distinct from an empty
        // file.
        QCOMPARE(FileSize(dir.filePath("missing").toStdString()), -1);
    }

    // A refused file prints one line naming it and leaves the buffer alone.
    void malformedRecurrentFilesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // The placeholder %1 is replaced by the temporary path when the test compares. The
        // expected Korean size follows from 21 records, each a 4-byte count followed by 2-byte
        // values: 21 * 4 + 2 * 9170432 = 18340948.
        QTest::newRow("missing") << "missing" << "[ERROR] could not open file at %1\n";
        QTest::newRow("empty") << "empty"
                               << "[ERROR] model file %1 has 0 bytes, KoreanAcousticModel needs 18340948\n";
        QTest::newRow("one value short") << "short"
                                         << "[ERROR] model file %1 has 18340946 bytes, KoreanAcousticModel needs 18340948\n";
        QTest::newRow("trailing bytes") << "trailing"
                                        << "[ERROR] model file %1 has 18340950 bytes, KoreanAcousticModel needs 18340948\n";
        // This row and the next keep the file size right, so the size check passes and only the
        // comparison of each record's own count can refuse them.
        QTest::newRow("counts shifted between records") << "shifted"
            << "[ERROR] model file %1: record 0 holds 491521 values, KoreanAcousticModel needs 491520\n";
        QTest::newRow("negative count") << "negative"
            << "[ERROR] model file %1: record 20 holds -1 values, KoreanAcousticModel needs 24064\n";
        QTest::newRow("chinese file for korean") << "chinese"
            << "[ERROR] model file %1 has 15008852 bytes, KoreanAcousticModel needs 18340948\n";
    }

    void malformedRecurrentFilesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString qpath = dir.filePath("asr_model_ko");
        const std::string path = qpath.toStdString();
        // The counts are signed 32-bit numbers, the width of the field in the file, so a record
        // can state a negative count.
        std::vector<std::int32_t> counts;
        for (std::size_t size : RecurrentTensorSizes(KoreanShape()))
            counts.push_back(static_cast<std::int32_t>(size));
        // The kind "missing" matches none of the branches, so no file is created at the path for
        // that row.
        if (kind == "empty")
            QVERIFY(WriteFilledFile(path, 0, 0));
        else if (kind == "short" || kind == "trailing") {
            QVERIFY(WriteRecurrentModel(path, KoreanShape(), ConstantFill(1)));
            QFile file(qpath);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Two bytes are one half value, so the file ends up exactly one value short or one
            // value long while every stored count remains correct.
            QVERIFY(file.resize(file.size() + (kind == "short" ? -2 : 2)));
        } else if (kind == "shifted") {
            // Moving one value from record 1 to record 0 leaves the sum, and with it the byte
            // size, unchanged.
            counts[0] += 1;
            counts[1] -= 1;
            QVERIFY(WriteHalfRecords(path, counts, ConstantFill(1)));
        } else if (kind == "negative") {
            // Same byte size: the last record's values stay, its count lies.
            QVERIFY(WriteRecurrentModel(path, KoreanShape(), ConstantFill(1)));
            QFile file(qpath);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Counting back from the end skips the last record's values and its 4-byte count:
            // 18340948 - 2 * 24064 - 4 = 18292816 is where that count starts.
            const qint64 lastCount = file.size() - 2 * qint64(counts[20]) - 4;
            QVERIFY(file.seek(lastCount));
            // Four 0xFF bytes are -1 as a 32-bit integer in either byte order. The QFile goes out
            // of scope at the end of this branch, which closes it and flushes the change before
            // the reader opens the path.
            QCOMPARE(file.write(QByteArray(4, char(0xFF))), qint64(4));
        } else if (kind == "chinese")
            QVERIFY(WriteRecurrentModel(path, ChineseSmallShape(), ConstantFill(1)));

        std::vector<float> &buffer = Buffer(-7.0f);
        StdoutCapture capture;
        QVERIFY(!ReadHalfTensorFile(path, buffer.data(), buffer.size(), KoreanAcousticModel));
        QCOMPARE(QString::fromStdString(capture.Text()), message.arg(qpath));
        // The files written here hold only ones, so a single stored value would break this check.
        // For the negative count the first 20 records are valid, hence the reader has to examine
        // all counts before it stores anything.
        QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](float v) { return v == -7.0f; }));
    }

    void bufferTooSmallIsRefused()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("m").toStdString();
        QVERIFY(WriteRecurrentModel(path, KoreanShape(), ConstantFill(1)));
        std::vector<float> buffer(100);
        StdoutCapture capture;
        // The file itself is complete and correct, so the capacity of 100 floats is the one reason
        // left for the refusal.
        QVERIFY(!ReadHalfTensorFile(path, buffer.data(), buffer.size(), KoreanAcousticModel));
        QCOMPARE(capture.Text(), "[ERROR] model file " + path
                                     + ": KoreanAcousticModel needs 9170432 values, the buffer holds 100\n");
    }

    // Records are read in chunks of 1024: empty records and a remainder of one.
    void chunkingOfRecords()
    {
        // This is a copy, so the global Korean layout stays as it is for the other tests. Only the
        // offsets and the total are replaced below.
        RecurrentModelLayout layout = KoreanAcousticModel;
        std::vector<std::int32_t> counts(kRecurrentTensorCount, 3);
        counts[0] = 0;
        counts[1] = 1025;
        counts[20] = 0;
        // Offsets are again running sums: tensors 0 and 1 both start at 0 because record 0 is
        // empty, tensor 2 starts at 1025, and the total is 1025 + 18 * 3 = 1079. The empty last
        // record has an offset equal to the total.
        std::size_t offset = 0;
        for (int k = 0; k < kRecurrentTensorCount; ++k) {
            layout.offsets[k] = offset;
            offset += counts[k];
        }
        layout.total = offset;
        QTemporaryDir dir;
        const std::string path = dir.filePath("m").toStdString();
        // The values run from 1 to 1000, whole numbers that half precision holds exactly.
        // Neighbours differ, so a value lost or repeated at the chunk border shows: in tensor 1
        // index 1023 gives 31 and index 1024 gives 32.
        const TensorFill fill = [](int k, std::size_t i) { return float((int(i) + 7 * k) % 1000 + 1); };
        QVERIFY(WriteHalfRecords(path, counts, fill));
        // The extra element holds -1, which the fill never produces, so it reveals a write past
        // the last record.
        std::vector<float> buffer(layout.total + 1, -1.0f);
        QVERIFY(ReadHalfTensorFile(path, buffer.data(), buffer.size(), layout));
        for (int k = 0; k < kRecurrentTensorCount; ++k)
            for (int i = 0; i < counts[k]; ++i)
                QCOMPARE(buffer[layout.offsets[k] + i], fill(k, i));
        QCOMPARE(buffer[layout.total], -1.0f);
    }

    void rawFiles_data()
    {
        QTest::addColumn<bool>("half");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("ok");
        // Here 2049 is two chunks of 1024 and one value more. Unlike the record files, a raw file
        // may be longer than requested: 3000 stored values satisfy a request for 2049, and the
        // rest is ignored.
        QTest::newRow("half exact") << true << 2049 << 2049 << true;
        QTest::newRow("half longer file") << true << 3000 << 2049 << true;
        QTest::newRow("half short") << true << 2048 << 2049 << false;
        QTest::newRow("float exact") << false << 1025 << 1025 << true;
        QTest::newRow("float short") << false << 1000 << 1025 << false;
    }

    void rawFiles()
    {
        QFETCH(bool, half);
        QFETCH(int, stored);
        QFETCH(int, count);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const std::string path = dir.filePath("capt_model").toStdString();
        const TensorFill fill = [](int, std::size_t i) { return float(int(i % 1000) + 1); };
        QVERIFY(half ? WriteRawHalfFile(path, stored, fill) : WriteRawFloatFile(path, stored, fill));
        // One element more than requested is allocated and also offered as capacity, so the reader
        // must stop at the count and not at the end of the buffer.
        std::vector<float> buffer(count + 1, 0.25f);
        StdoutCapture capture;
        const bool read = half ? ReadHalfFile(path, buffer.data(), buffer.size(), count)
                               : ReadFloatFile(path, buffer.data(), buffer.size(), count);
        const std::string printed = capture.Text();
        QCOMPARE(read, ok);
        if (ok) {
            QVERIFY(printed.empty());
            for (int i = 0; i < count; ++i)
                QCOMPARE(buffer[i], fill(0, i));
        } else {
            // Sizes are reported in bytes, two per half and four per float: the short half file
            // has 4096 bytes where 4098 are needed, the short float file 4000 where 4100 are
            // needed.
            QCOMPARE(printed, "[ERROR] model file " + path + " has " + std::to_string(stored * (half ? 2 : 4))
                                  + " bytes, " + std::to_string(count * (half ? 2 : 4)) + " needed\n");
            QCOMPARE(buffer[0], 0.25f);
        }
        // This holds on success and on refusal alike: the element after the requested count keeps
        // its initial value.
        QCOMPARE(buffer[count], 0.25f);
    }

    void rawFileMissingOrTooBigForTheBuffer()
    {
        std::vector<float> buffer(10);
        {
            // The inner block ends this capture before the second one below begins, so each
            // message is compared on its own.
            StdoutCapture capture;
            QVERIFY(!ReadHalfFile("/nonexistent/capt_model_ch", buffer.data(), buffer.size(), 5));
            QCOMPARE(capture.Text(), std::string("[ERROR] could not open file at /nonexistent/capt_model_ch\n"));
        }
        QTemporaryDir dir;
        const std::string path = dir.filePath("m").toStdString();
        QVERIFY(WriteRawFloatFile(path, 20, ConstantFill(1)));
        StdoutCapture capture;
        // The file does hold all 20 values; the request fails because the buffer has room for 10.
        QVERIFY(!ReadFloatFile(path, buffer.data(), buffer.size(), 20));
        QCOMPARE(capture.Text(), "[ERROR] model file " + path + ": 20 values do not fit the buffer of 10\n");
    }

    void tdnnModelTensors_data()
    {
        QTest::addColumn<int>("inputDim");
        QTest::addColumn<int>("outputs");
        QTest::addColumn<int>("count");
        // The count is the sum of all weights and biases. For English the input layer has 625 *
        // (39 + 1), six layers have 625 * (1875 + 1), three have 625 * (625 + 1), and the output
        // layer has 6352 * (625 + 1), together 12210102.
        QTest::newRow("english") << 13 << 6352 << 12210102;
        QTest::newRow("japanese") << 40 << 6368 << 12270743;
    }

    void tdnnModelTensors()
    {
        QFETCH(int, inputDim);
        QFETCH(int, outputs);
        QFETCH(int, count);
        const std::vector<std::size_t> sizes = TdnnTensorSizes(inputDim, outputs);
        const TensorFill fill = [&sizes](int k, std::size_t i) {
            return i == 0 ? -(k + 1.0f) : i + 1 == sizes[k] ? k + 1.0f : 0.5f;
        };
        QTemporaryDir dir;
        const std::string path = dir.filePath("asr_model").toStdString();
        QVERIFY(WriteTdnnModel(path, inputDim, outputs, fill));
        std::vector<float> &buffer = Buffer(0.0f);
        TdnnAcousticModel model;
        QVERIFY(model.LoadFloatModel(path, buffer.data(), buffer.size(), count, outputs));
        QVERIFY(model.Loaded());
        QCOMPARE(model.OutputDim(), outputs);
        std::size_t offset = 0;
        for (int k = 0; k < kTdnnTensorCount; ++k) {
            // Comparing addresses shows that the model keeps pointers into the caller's buffer and
            // no copy, so the buffer has to outlive the model and stay unchanged while it is used.
            QCOMPARE(model.Tensors()[k], buffer.data() + offset);
            QCOMPARE(model.Tensors()[k][0], -(k + 1.0f));
            QCOMPARE(model.Tensors()[k][sizes[k] - 1], k + 1.0f);
            offset += sizes[k];
        }
        QCOMPARE(offset, std::size_t(count));
    }

    void tdnnLoadRefusals_data()
    {
        QTest::addColumn<int>("fileValues");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("outputs");
        QTest::addColumn<QString>("message");
        // In the first two rows the file is complete, so the mismatch between count and outputs is
        // what gets refused. The third passes a matching pair and fails on size: 12210000 * 4 =
        // 48840000 bytes against 48840408.
        QTest::newRow("unknown outputs") << 12210102 << 12210102 << 6000
            << "[ERROR] model file %1: 12210102 values with 6000 outputs do not match the time-delay model of "
               "12210102 values and 6352 outputs\n";
        QTest::newRow("wrong count") << 12210102 << 12210101 << 6352
            << "[ERROR] model file %1: 12210101 values with 6352 outputs do not match the time-delay model of "
               "12210102 values and 6352 outputs\n";
        QTest::newRow("short file") << 12210000 << 12210102 << 6352
            << "[ERROR] model file %1 has 48840000 bytes, 48840408 needed\n";
    }

    void tdnnLoadRefusals()
    {
        QFETCH(int, fileValues);
        QFETCH(int, count);
        QFETCH(int, outputs);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("asr_model_en");
        QVERIFY(WriteRawFloatFile(path.toStdString(), fileValues, ConstantFill(1)));
        std::vector<float> &buffer = Buffer(0.0f);
        TdnnAcousticModel model;
        StdoutCapture capture;
        QVERIFY(!model.LoadFloatModel(path.toStdString(), buffer.data(), buffer.size(), count, outputs));
        QCOMPARE(QString::fromStdString(capture.Text()), message.arg(path));
        QVERIFY(!model.Loaded());
    }
};

QTEST_GUILESS_MAIN(TestModelFiles)
#include "tst_modelfiles.moc"
