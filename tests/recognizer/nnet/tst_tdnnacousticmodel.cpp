// The streaming time-delay model with full-size synthetic weight files:
// row arithmetic, a naive double-precision whole-utterance reference, chunked
// streaming equal to one whole chunk, and the refusals that keep the stream
// state intact.

#include "AcousticModelWriter.h"
#include "nnet/ModelFiles.h"
#include "nnet/TdnnAcousticModel.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <random>

namespace {

using Vec = std::vector<double>;
using Frames = std::vector<std::vector<float>>;

// Every frame is a separate vector of `dim` normally distributed values, drawn in sequence from
// one engine, so count, dim and seed together determine the data.
Frames RandomFrames(int count, int dim, std::uint32_t seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    Frames frames(count, std::vector<float>(dim));
    for (auto &frame : frames)
        for (float &v : frame)
            v = normal(engine);
    return frames;
}

// Dense layer in double: rows whose inputs start `stride` apart.
Vec NaiveLayer(const Vec &in, int rows, int stride, int width, const float *w, const float *b, int outputs,
               bool relu)
{
    // The ratio of stride to width decides what a row sees. Stride h with width 3h joins three
    // neighbouring rows and moves on by one; stride 3h with width 3h takes separate groups of
    // three. The input must hold at least (rows - 1) * stride + width values.
    Vec out(static_cast<std::size_t>(rows) * outputs);
    for (int t = 0; t < rows; ++t)
        for (int j = 0; j < outputs; ++j) {
            double s = b[j];
            for (int k = 0; k < width; ++k)
                s += in[static_cast<std::size_t>(t) * stride + k] * w[static_cast<std::size_t>(j) * width + k];
            out[static_cast<std::size_t>(t) * outputs + j] = relu ? std::max(s, 0.0) : s;
        }
    return out;
}

// The whole utterance as one first chunk, written from the layer table.
Vec NaiveUtterance(const Frames &x, int dim, int outputs, const TensorList &t)
{
    const int c = static_cast<int>(x.size()), h = 625;
    Vec y;
    for (int m = 0; m < c + 15; ++m) {
        // The first frame is repeated 15 times in front of the utterance, as left context for the
        // early rows. Indices 0 to 14 clamp to frame 0 and index 15 is frame 0 itself, so it
        // appears 16 times; an empty utterance would have no frame to repeat.
        const auto &frame = x[std::max(m - 15, 0)];
        y.insert(y.end(), frame.begin(), frame.end());
    }
    Vec a = NaiveLayer(y, c + 13, dim, 3 * dim, t[0], t[1], h, true);
    a = NaiveLayer(a, c + 11, h, 3 * h, t[2], t[3], h, true);
    a = NaiveLayer(a, c + 11, h, h, t[4], t[5], h, true);
    // From here on one row stands for three, and the integer division drops an incomplete group.
    // For 22 frames the rows go 37, 35, 33 and then 11.
    int g = (c + 11) / 3;
    a = NaiveLayer(a, g, 3 * h, 3 * h, t[6], t[7], h, true);
    a = NaiveLayer(a, g, h, h, t[8], t[9], h, true);
    for (int layer = 5; layer <= 8; ++layer) {
        // Each of these four layers joins three rows and so loses two. The 11 rows of the example
        // become 3, in general (c + 11) / 3 - 8.
        g -= 2;
        a = NaiveLayer(a, g, h, 3 * h, t[2 * layer], t[2 * layer + 1], h, true);
    }
    a = NaiveLayer(a, g, h, h, t[18], t[19], h, true);
    // The output layer has no ReLU, so its scores may be negative.
    return NaiveLayer(a, g, h, h, t[20], t[21], outputs, false);
}

// A loaded model's tensors point into this buffer, so it has to stay in place and at its size as
// long as that model runs.
struct LoadedModel {
    std::vector<float> buffer;
    int dim = 0, outputs = 0;
};

std::vector<float> Run(TdnnAcousticModel &model, const Frames &frames)
{
    // The row count depends on whether the stream has begun, so the model is asked before the
    // chunk is passed in. A refusal gives an empty vector, as does a chunk that yields no rows.
    const int rows = model.NextChunkRows(static_cast<int>(frames.size()));
    std::vector<float> out(static_cast<std::size_t>(rows) * model.OutputDim());
    if (!model.TdnnForwardChunk(frames, rows, out.data(), out.size()))
        return {};
    return out;
}

Frames Slice(const Frames &frames, int from, int count)
{
    return Frames(frames.begin() + from, frames.begin() + from + count);
}

} // namespace

class TestTdnnAcousticModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Indexed by language, 0 for English and 1 for Japanese. Models of the same language loaded
    // within one test share this buffer; loading the second rewrites the same values, so the first
    // keeps working.
    LoadedModel m_models[2];

    bool Load(TdnnAcousticModel &model, int language)
    {
        LoadedModel &m = m_models[language];
        // The input width is set before loading, and count and outputs must be the pair that
        // belongs to the language, or the load is refused. The file and the buffer come from
        // initTestCase.
        model.SetInputDim(m.dim);
        const std::string path = m_dir.filePath(language ? "asr_model_jp" : "asr_model_en").toStdString();
        const std::size_t count = language ? 12270743 : 12210102;
        return model.LoadFloatModel(path, m.buffer.data(), m.buffer.size(), count, m.outputs);
    }

private slots:
    // Qt Test runs this slot before all others, so the two large files are written once. If it
    // fails, the tests that rely on them are not run.
    void initTestCase()
    {
        const int dims[] = {13, 40}, outputs[] = {6352, 6368};
        for (int language = 0; language < 2; ++language) {
            // He-scaled uniform weights keep the ReLU activations near 1.
            const int dim = dims[language];
            const recognizer_test::TensorFill random = recognizer_test::RandomFill(11 + language, 1.0f);
            const recognizer_test::TensorFill fill = [random, dim](int k, std::size_t i) {
                // Tensors alternate between weights and biases, so odd indices are biases and k /
                // 2 is the layer.
                if (k % 2 == 1)
                    return 0.1f * random(k, i);
                const int layer = k / 2;
                // The fan-in follows the layer table: three frames of input for layer 0 (39 or
                // 120), one row of 625 for layers 2, 4, 9 and 10, and three joined rows, 1875, for
                // the others. A fan-in of 1875 gives a limit of sqrt(6 / 1875), about 0.057.
                const float fanIn = layer == 0 ? 3.0f * dim : (layer == 2 || layer == 4 || layer >= 9) ? 625.0f : 1875.0f;
                return random(k, i) * std::sqrt(6.0f / fanIn);
            };
            const std::string path = m_dir.filePath(language ? "asr_model_jp" : "asr_model_en").toStdString();
            QVERIFY(recognizer_test::WriteTdnnModel(path, dim, outputs[language], fill));
            m_models[language].buffer.assign(kAcousticModelBufferFloats, 0.0f);
            m_models[language].dim = dim;
            m_models[language].outputs = outputs[language];
        }
    }

    void outputRows_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("first");
        QTest::addColumn<int>("rows");
        // A first chunk of c frames yields (c + 11) / 3 - 8 rows, not below 0: 16 gives 9 - 8 = 1,
        // 13 gives 0, and 12 would give 7 - 8 = -1. Later chunks yield one row per three frames,
        // so 31 gives 10 just as 30 does.
        QTest::newRow("first 16") << 16 << true << 1;
        QTest::newRow("first 13") << 13 << true << 0;
        QTest::newRow("first 12, never negative") << 12 << true << 0;
        QTest::newRow("first 0") << 0 << true << 0;
        QTest::newRow("first 3C+13") << 3 * 7 + 13 << true << 7;
        QTest::newRow("later 30") << 30 << false << 10;
        QTest::newRow("later 31") << 31 << false << 10;
        QTest::newRow("later 2") << 2 << false << 0;
        QTest::newRow("later 1") << 1 << false << 0;
    }

    void outputRows()
    {
        QFETCH(int, frames);
        QFETCH(bool, first);
        QFETCH(int, rows);
        QCOMPARE(TdnnAcousticModel::OutputRows(frames, first), rows);
    }

    void wholeUtteranceMatchesTheReference_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("english") << 0;
        QTest::newRow("japanese") << 1;
    }

    void wholeUtteranceMatchesTheReference()
    {
        QFETCH(int, language);
        TdnnAcousticModel model;
        QVERIFY(Load(model, language));
        const Frames frames = RandomFrames(22, m_models[language].dim, 5);
        const std::vector<float> got = Run(model, frames);
        // 22 frames in a first chunk make 3 rows. As a refusal gives an empty result, this check
        // also catches a chunk the model did not accept.
        QCOMPARE(int(got.size()), 3 * model.OutputDim());
        const Vec expected = NaiveUtterance(frames, model.InputDim(), model.OutputDim(), model.Tensors());
        double largest = 0;
        for (double v : expected)
            largest = std::max(largest, std::fabs(v));
        // The tolerance scales with the largest score, so a reference of nothing but zeros would
        // prove little; this makes sure the signal got through all the layers.
        QVERIFY(largest > 0.1);
        // Eleven layers of float dot products over at most 1875 terms: each
        // adds a relative error near (1875/8 + 8) * 2^-23 = 3e-5 of its
        // magnitude; 3e-4 of the largest score covers their sum.
        for (std::size_t i = 0; i < got.size(); ++i)
            QVERIFY2(std::fabs(got[i] - expected[i]) <= 3e-4 * largest,
                     qPrintable(QString("value %1: %2 vs %3").arg(i).arg(got[i]).arg(expected[i])));
    }

    // Chunk sizes as the decode thread chooses them: the first chunk 16
    // frames, later ones multiples of three, so that no row is dropped.
    void chunkedStreamEqualsOneChunk_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QVector<int>>("chunks");
        // The rows add up to those of the undivided run: 16, 12, 9, 6 and 3 frames give 1 + 4 + 3
        // + 2 + 1 = 11, and 46 frames at once give (46 + 11) / 3 - 8 = 11.
        QTest::newRow("english 16+12+9+6+3") << 0 << QVector<int>{16, 12, 9, 6, 3};
        QTest::newRow("japanese 19+3+3+27") << 1 << QVector<int>{19, 3, 3, 27};
    }

    void chunkedStreamEqualsOneChunk()
    {
        QFETCH(int, language);
        QFETCH(QVector<int>, chunks);
        int total = 0;
        for (int c : chunks)
            total += c;
        const Frames frames = RandomFrames(total, m_models[language].dim, 6);
        TdnnAcousticModel whole, streamed;
        QVERIFY(Load(whole, language));
        QVERIFY(Load(streamed, language));
        const std::vector<float> expected = Run(whole, frames);
        std::vector<float> got;
        int at = 0;
        for (int c : chunks) {
            const std::vector<float> part = Run(streamed, Slice(frames, at, c));
            // Only the chunk at position 0 counts as the first one, with its padding and the rows
            // lost to context; the later chunks must take their context from the stream state.
            QCOMPARE(int(part.size()), TdnnAcousticModel::OutputRows(c, at == 0) * streamed.OutputDim());
            got.insert(got.end(), part.begin(), part.end());
            at += c;
        }
        QCOMPARE(int(got.size()), int(expected.size()));
        // The comparison is exact, so carrying context between chunks may not change even the last
        // bit of a score.
        QCOMPARE(got, expected);
    }

    void resetStreamStartsOver()
    {
        TdnnAcousticModel model, fresh;
        QVERIFY(Load(model, 0));
        QVERIFY(Load(fresh, 0));
        const Frames first = RandomFrames(28, 13, 7), second = RandomFrames(16, 13, 8);
        QVERIFY(!Run(model, Slice(first, 0, 16)).empty());
        QVERIFY(!Run(model, Slice(first, 16, 12)).empty());
        // The reset drops the stream's history but not the weights, since the model runs again
        // without another load. Its next chunk is treated as a first one, like that of the fresh
        // model.
        model.ResetStream();
        QVERIFY(!model.FirstChunkDone());
        QCOMPARE(Run(model, second), Run(fresh, second));
    }

    // Refused chunks print a message, write nothing and leave the stream as
    // it was: the next proper chunk gives what it gives without them.
    void refusedChunksKeepTheStream_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("expected rows differ") << "mismatch";
        QTest::newRow("first chunk too short for its claim") << "short first";
        QTest::newRow("later chunk of one frame claims a row") << "short later";
        QTest::newRow("output buffer too small") << "small buffer";
        QTest::newRow("feature row of the wrong width") << "width";
        QTest::newRow("zero rows expected") << "zero";
    }

    void refusedChunksKeepTheStream()
    {
        QFETCH(QString, kind);
        TdnnAcousticModel model, reference;
        QVERIFY(Load(model, 0));
        QVERIFY(Load(reference, 0));
        const Frames frames = RandomFrames(16 + 9, 13, 9);
        const bool later = kind == "short later";
        // The "short later" case needs a stream that is already running, so both models take the
        // same first chunk before the refused one.
        if (later) {
            QVERIFY(!Run(model, Slice(frames, 0, 16)).empty());
            QVERIFY(!Run(reference, Slice(frames, 0, 16)).empty());
        }
        const int outputs = model.OutputDim();
        // There is room for 4 rows of 42s, more than any claim here needs, so capacity plays a
        // part only where it is lowered on purpose.
        std::vector<float> out(4 * outputs, 42.0f);
        Frames chunk = later ? Slice(frames, 16, 1) : Slice(frames, 0, 16);
        int expected = 1;
        std::size_t capacity = out.size();
        // Each branch spoils one thing in a call that would otherwise fit: 16 frames yield one row
        // but 2 are claimed, 12 yield none but 1 is claimed, the buffer is one float short of a
        // row, or frame 5 has 12 values instead of 13.
        if (kind == "mismatch")
            expected = 2;
        else if (kind == "short first")
            chunk = Slice(frames, 0, 12);
        else if (kind == "small buffer")
            capacity = outputs - 1;
        else if (kind == "width")
            chunk[5].resize(12);
        else if (kind == "zero")
            expected = 0;
        const bool accepted = model.TdnnForwardChunk(chunk, expected, out.data(), capacity);
        // Asking for zero rows counts as success, yet it must write nothing and leave the stream
        // untouched just like the refused calls, even though 16 frames could give a row.
        QCOMPARE(accepted, kind == "zero");
        QCOMPARE(out, std::vector<float>(4 * outputs, 42.0f));
        // The first chunk counts as done only in the case that ran one during preparation; the
        // call under test must not set the mark.
        QCOMPARE(model.FirstChunkDone(), later);

        const Frames next = later ? Slice(frames, 16, 9) : Slice(frames, 0, 16);
        // The reference never saw the extra chunk. Had any of its frames entered the model's
        // history, the 9 later frames or the new first 16 would give other scores.
        QCOMPARE(Run(model, next), Run(reference, next));
    }

    void withoutWeightsEveryChunkIsRefused()
    {
        TdnnAcousticModel model;
        model.SetInputDim(13);
        std::vector<float> out(6352, 42.0f);
        // The width, the row count and the buffer all fit an English model here, so the absent
        // weights are the only ground for refusal.
        QVERIFY(!model.TdnnForwardChunk(RandomFrames(16, 13, 10), 1, out.data(), out.size()));
        QCOMPARE(out, std::vector<float>(6352, 42.0f));

        // English weights with Japanese features: refused, not misread.
        QVERIFY(Load(model, 0));
        // The width is changed after loading because Load itself sets it to 13. The frames match
        // the new width, while the first weight matrix still expects 3 * 13 = 39 inputs instead of
        // 120.
        model.SetInputDim(40);
        QVERIFY(!model.TdnnForwardChunk(RandomFrames(16, 40, 10), 1, out.data(), out.size()));
    }
};

QTEST_GUILESS_MAIN(TestTdnnAcousticModel)
#include "tst_tdnnacousticmodel.moc"
