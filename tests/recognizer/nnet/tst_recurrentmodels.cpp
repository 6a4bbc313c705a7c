// LSTM and GRU layers and the recurrent acoustic models against naive
// double-precision references. The layers' float dot products have relative
// rounding errors near 1e-7 times their length over eight; through sigmoid and
// tanh (slopes at most 1) and a few layers they stay far below the absolute
// tolerances used here (1e-5 for small layers, 1e-4 for the full-size models,
// whose dot products run over up to 2304 terms and five layers).

#include "AcousticModelWriter.h"
#include "nnet/ModelFiles.h"
#include "nnet/RecurrentAcousticModel.h"
#include "nnet/RecurrentLayers.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

using Vec = std::vector<double>;

// Values are uniform between -scale and scale, and the same seed gives the same vector again, so a
// failing case can be repeated. Callers use different seeds to keep inputs and weights
// independent.
std::vector<float> Random(std::size_t n, std::uint32_t seed, float scale)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-scale, scale);
    std::vector<float> v(n);
    for (float &x : v)
        x = uniform(engine);
    return v;
}

double Sigmoid(double v)
{
    // Large negative arguments need no special case: the exponential overflows to infinity and the
    // quotient becomes 0.
    return 1.0 / (std::exp(-v) + 1.0);
}

// sum_k W[row][k] x[k]
double Dot(const float *w, int row, int width, const double *x)
{
    // The matrix is stored row by row, so row 2 of a matrix of width 3 starts at w[6]. Each weight
    // is widened before the multiplication, which keeps the whole sum in double precision.
    double s = 0;
    for (int k = 0; k < width; ++k)
        s += double(w[static_cast<long>(row) * width + k]) * x[k];
    return s;
}

Vec ToDouble(const float *p, std::size_t n)
{
    return Vec(p, p + n);
}

// Naive GRU over frames x dim from state h (updated); returns frames x n.
Vec NaiveGru(const Vec &in, int frames, int dim, int n, const float *w, const float *u, Vec &h)
{
    // Both weight matrices hold three blocks of n rows: rows 0 to n-1 for the reset gate r, n to
    // 2n-1 for the update gate z, and 2n to 3n-1 for the candidate c. The state h must come in
    // with n values.
    Vec out;
    for (int t = 0; t < frames; ++t) {
        const double *x = in.data() + static_cast<long>(t) * dim;
        // The new state is built aside because every unit's gates read the complete old state;
        // writing into h directly would feed later units a mix of two frames.
        Vec next(n);
        for (int j = 0; j < n; ++j) {
            const double r = Sigmoid(Dot(w, j, dim, x) + Dot(u, j, n, h.data()));
            const double z = Sigmoid(Dot(w, n + j, dim, x) + Dot(u, n + j, n, h.data()));
            // The reset gate scales the finished recurrent product and not the state before the
            // product. The two forms give different results, so the order matters when comparing
            // with the layers.
            const double c = std::tanh(r * Dot(u, 2 * n + j, n, h.data()) + Dot(w, 2 * n + j, dim, x));
            // The update gate weighs the old state: z near 1 keeps h, z near 0 takes the
            // candidate. With z = 0.75, h = 1 and c = 0 the new state is 0.75.
            next[j] = (1 - z) * c + z * h[j];
        }
        h = next;
        out.insert(out.end(), h.begin(), h.end());
    }
    return out;
}

// Naive backward GRU over projected inputs (frames x 3n), added to `out`.
void NaiveGruBackward(const Vec &projected, int frames, int n, const float *u, Vec &out)
{
    // The state starts at zero after the last frame and moves towards the first. The input
    // products for the three blocks are already in each projected row, so only the recurrent
    // weights are needed here.
    Vec h(n, 0.0);
    for (int t = frames - 1; t >= 0; --t) {
        const double *p = projected.data() + static_cast<long>(t) * 3 * n;
        Vec next(n);
        for (int j = 0; j < n; ++j) {
            const double r = Sigmoid(p[j] + Dot(u, j, n, h.data()));
            const double z = Sigmoid(p[n + j] + Dot(u, n + j, n, h.data()));
            const double c = std::tanh(r * Dot(u, 2 * n + j, n, h.data()) + p[2 * n + j]);
            next[j] = (1 - z) * c + z * h[j];
        }
        h = next;
        // Row t of the output receives the state computed at frame t, so the result stays in time
        // order although the loop runs backwards. The caller must supply `out` with frames * n
        // values, since this only adds to them.
        for (int j = 0; j < n; ++j)
            out[static_cast<long>(t) * n + j] += h[j];
    }
}

Vec NaiveLstm(const Vec &in, int frames, int n, const float *w, const float *u, const float *b, bool backward)
{
    Vec out(static_cast<std::size_t>(frames) * n), c(n, 0.0), h(n, 0.0);
    for (int s = 0; s < frames; ++s) {
        // With 6 frames the backward pass visits 5, 4, 3, 2, 1, 0. Both reading and writing use t,
        // so the output rows line up with the input rows in either direction.
        const int t = backward ? frames - 1 - s : s;
        const double *x = in.data() + static_cast<long>(t) * n;
        Vec a(4 * n);
        // All 4n sums are finished before any unit's h changes, because each of them depends on
        // the whole previous output.
        for (int g = 0; g < 4 * n; ++g)
            a[g] = b[g] + Dot(w, g, n, x) + Dot(u, g, n, h.data());
        for (int j = 0; j < n; ++j) {
            // The four blocks are, in order, input gate, candidate, forget gate and output gate.
            // The forget gate gets 1 added to its sum, so with a sum of 0 it keeps about 0.73 of
            // the cell instead of half.
            const double i = Sigmoid(a[j]), cand = std::tanh(a[n + j]), f = Sigmoid(a[2 * n + j] + 1.0),
                         o = Sigmoid(a[3 * n + j]);
            c[j] = i * cand + f * c[j];
            // The output uses the cell value just updated, so the two assignments cannot be
            // swapped.
            h[j] = o * std::tanh(c[j]);
            out[static_cast<long>(t) * n + j] = h[j];
        }
    }
    return out;
}

// A plain matrix product per row, without bias or activation. It serves both for the input side of
// the backward GRU and for the output scores.
Vec ProjectNaive(const Vec &in, int rows, int inputs, int outputs, const float *w)
{
    Vec out;
    for (int t = 0; t < rows; ++t)
        for (int j = 0; j < outputs; ++j)
            out.push_back(Dot(w, j, inputs, in.data() + static_cast<long>(t) * inputs));
    return out;
}

// The intermediate results are kept next to the posteriors so that the streaming part can be
// checked separately from the utterance part.
struct NaiveStackOutput {
    Vec forward, projection, posteriors;
};

// Streaming and utterance parts of the recurrent model, from zero state.
NaiveStackOutput NaiveModel(const Vec &stacked, int rows, int h, int g, int c, int inputWidth,
                            const TensorList &t)
{
    Vec state(h, 0.0);
    Vec a = NaiveGru(stacked, rows, inputWidth, h, t[0], t[1], state);
    for (int layer = 2; layer <= 4; ++layer) {
        // Each of layers 2 to 4 takes four tensors from index k: scale, shift, input weights,
        // recurrent weights. Layer 2 uses 2 to 5, layer 3 uses 6 to 9 and layer 4 uses 10 to 13.
        const int k = 2 + 4 * (layer - 2);
        for (int r = 0; r < rows; ++r)
            for (int i = 0; i < h; ++i)
                a[r * h + i] = double(t[k][i]) * a[r * h + i] + t[k + 1][i];
        // Every layer has its own state and starts from zero; the final state of the layer below
        // must not leak into it.
        state.assign(h, 0.0);
        a = NaiveGru(a, rows, h, h, t[k + 2], t[k + 3], state);
    }
    NaiveStackOutput out;
    Vec state5(g, 0.0);
    out.forward = NaiveGru(a, rows, h, g, t[14], t[15], state5);
    // The projection reads the output of layer 4, the same input as the forward GRU of layer 5,
    // and not the result of that GRU.
    out.projection = ProjectNaive(a, rows, h, 3 * g, t[16]);
    // The backward pass adds into its target, so it works on a copy; otherwise the forward result
    // kept for comparison would become the sum of both directions.
    Vec layer5 = out.forward;
    NaiveGruBackward(out.projection, rows, g, t[17], layer5);
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < g; ++i)
            layer5[r * g + i] = double(t[18][i]) * layer5[r * g + i] + t[19][i];
    const Vec scores = ProjectNaive(layer5, rows, g, c, t[20]);
    for (int r = 0; r < rows; ++r) {
        // Subtracting the largest score before the exponential keeps every exponent at or below 0,
        // so nothing overflows. Scores 2 and 1 become exp(0) = 1 and exp(-1) = 0.37, giving
        // posteriors of about 0.73 and 0.27.
        double m = -100000, sum = 0;
        for (int j = 0; j < c; ++j)
            m = std::max(m, scores[r * c + j]);
        for (int j = 0; j < c; ++j)
            sum += std::exp(scores[r * c + j] - m);
        for (int j = 0; j < c; ++j)
            out.posteriors.push_back(std::exp(scores[r * c + j] - m) / sum);
    }
    return out;
}

// The test macros return from this helper only: a mismatch marks the test as failed, but the
// calling test goes on. A NaN also fails, since its comparison with the tolerance is false.
void Near(const std::vector<float> &got, const Vec &expected, double tolerance)
{
    QCOMPARE(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        QVERIFY2(std::fabs(got[i] - expected[i]) <= tolerance,
                 qPrintable(QString("element %1: %2 vs %3").arg(i).arg(got[i]).arg(expected[i])));
}

// A small model's tensors owned by the test, in file order.
struct SmallModel {
    // The list of tensors points into these vectors, so the model must stay alive while a layer
    // uses the list. In a copied model the pointers would still refer to the original's storage.
    std::vector<std::vector<float>> storage;
    TensorList tensors;

    SmallModel(int h, int g, int c, int inputWidth, std::uint32_t seed)
    {
        const std::vector<std::size_t> sizes = {std::size_t(3 * h * inputWidth), std::size_t(3 * h * h)};
        // The seed advances with every tensor, so a model started at 100 uses seeds 100 to 120 for
        // its 21 tensors and no two are built from the same seed. The centre moves the scales to
        // the range around 1, from 0.8 to 1.2.
        auto add = [this, &seed](std::size_t n, float scale, float centre = 0.0f) {
            std::vector<float> v = Random(n, seed++, scale);
            for (float &x : v)
                x += centre;
            storage.push_back(v);
        };
        add(sizes[0], 0.4f);
        add(sizes[1], 0.4f);
        for (int layer = 2; layer <= 4; ++layer) {
            add(h, 0.2f, 1.0f);
            add(h, 0.2f);
            add(3 * h * h, 0.4f);
            add(3 * h * h, 0.4f);
        }
        // The order from here on has to match the indices the reference uses: forward GRU weights
        // at 14 and 15, projection at 16, backward recurrent weights at 17, scale and shift at 18
        // and 19, output weights at 20.
        add(3 * g * h, 0.4f);
        add(3 * g * g, 0.4f);
        add(3 * g * h, 0.4f);
        add(3 * g * g, 0.4f);
        add(g, 0.2f, 1.0f);
        add(g, 0.2f);
        add(c * g, 1.0f);
        // The pointers are collected only after the last tensor was added, when the storage no
        // longer grows.
        for (const auto &v : storage)
            tensors.push_back(v.data());
    }
};

} // namespace

class TestRecurrentModels : public QObject {
    Q_OBJECT

private slots:
    void lstmLayers_data()
    {
        QTest::addColumn<bool>("backward");
        QTest::newRow("forward") << false;
        QTest::newRow("backward") << true;
    }

    void lstmLayers()
    {
        QFETCH(bool, backward);
        const int frames = 6, n = 12;
        const std::vector<float> in = Random(frames * n, 1, 1.0f), w = Random(4 * n * n, 2, 0.5f),
                                 u = Random(4 * n * n, 3, 0.5f), b = Random(4 * n, 4, 0.5f);
        // The layer finds its tensors from the index passed last: input weights, recurrent weights
        // and bias at 0, 1 and 2. The input width equals the cell count here, so each weight
        // matrix is 4n by n.
        const TensorList tensors = {w.data(), u.data(), b.data()};
        std::vector<float> out(frames * n);
        (backward ? LstmLayerBackward : LstmLayerForward)(in.data(), frames, n, n, out.data(), tensors, 0);
        Near(out, NaiveLstm(ToDouble(in.data(), in.size()), frames, n, w.data(), u.data(), b.data(), backward), 1e-5);
    }

    void gruForwardCarriesItsState()
    {
        const int frames = 7, dim = 10, n = 9;
        const std::vector<float> in = Random(frames * dim, 5, 1.0f), w = Random(3 * n * dim, 6, 0.5f),
                                 u = Random(3 * n * n, 7, 0.5f);
        // The layer's tensors begin at index 1 here, behind a null entry, so a layer that ignored
        // the index would not find its weights.
        const TensorList tensors = {nullptr, w.data(), u.data()};
        std::vector<float> state = Random(n, 8, 0.5f), whole(frames * n);
        // The layer overwrites the state with its final value, so the starting state is copied
        // first, once for the reference and once for the second run in two parts.
        Vec reference(state.begin(), state.end());
        const std::vector<float> start = state;
        GruLayerForward(in.data(), state.data(), frames, dim, n, whole.data(), tensors, 1);
        Near(whole, NaiveGru(ToDouble(in.data(), in.size()), frames, dim, n, w.data(), u.data(), reference), 1e-5);
        Near(state, reference, 1e-5);

        // Two halves with the state passed on give exactly the same rows.
        std::vector<float> halves(frames * n), carried = start;
        GruLayerForward(in.data(), carried.data(), 3, dim, n, halves.data(), tensors, 1);
        // The second call continues at frame 3 with the state the first one left: input from 3 *
        // 10 = 30 values on, output from 3 * 9 = 27 values on.
        GruLayerForward(in.data() + 3 * dim, carried.data(), frames - 3, dim, n, halves.data() + 3 * n, tensors, 1);
        // Comparing whole vectors uses exact equality with no tolerance. This demands that the
        // result for a frame does not depend on how many frames are passed in one call.
        QCOMPARE(halves, whole);
        QCOMPARE(carried, state);
    }

    void gruBackwardAddsIntoItsOutput()
    {
        const int frames = 5, n = 8;
        const std::vector<float> projected = Random(frames * 3 * n, 9, 1.0f), u = Random(3 * n * n, 10, 0.5f);
        // The output starts with random values and not zeros, so a layer that assigned instead of
        // adding would be caught. The expected vector takes its copy before the call changes them.
        std::vector<float> out = Random(frames * n, 11, 1.0f);
        Vec expected(out.begin(), out.end());
        GruLayerBackward(projected.data(), frames, n, out.data(), TensorList{u.data()}, 0);
        NaiveGruBackward(ToDouble(projected.data(), projected.size()), frames, n, u.data(), expected);
        Near(out, expected, 1e-5);
    }

    void busyLayersWriteNothing()
    {
        const int frames = 4, n = 6;
        const std::vector<float> in = Random(frames * n, 12, 1.0f), w = Random(3 * n * n, 13, 0.5f),
                                 u = Random(3 * n * n, 14, 0.5f);
        // The flag is set before the first call and never cleared, so each call below sees it from
        // the start and must leave its output and state as they were.
        std::atomic<bool> busy(true);
        std::vector<float> state(n, 0.25f), out(frames * n, 42.0f);
        GruLayerForward(in.data(), state.data(), frames, n, n, out.data(), TensorList{w.data(), u.data()}, 0, &busy);
        QCOMPARE(out, std::vector<float>(frames * n, 42.0f));
        QCOMPARE(state, std::vector<float>(n, 0.25f));
        const std::vector<float> projected = Random(frames * 3 * n, 15, 1.0f);
        GruLayerBackward(projected.data(), frames, n, out.data(), TensorList{u.data()}, 0, &busy);
        QCOMPARE(out, std::vector<float>(frames * n, 42.0f));

        // The whole stack and the utterance part as well.
        const SmallModel model(8, 4, 5, 6, 200);
        const std::vector<float> stacked = Random(frames * 6, 18, 1.0f);
        RecurrentState recurrent = MakeRecurrentState();
        // The sizes follow from the small model with h = 8, g = 4 and c = 5 over 4 frames: g
        // values per row for the forward part, 3g = 12 for the projection and 5 posteriors.
        std::vector<float> forward(frames * 4, 42.0f), projection(frames * 12, 42.0f), posteriors(frames * 5, 42.0f);
        RecurrentGruStack(stacked.data(), frames, 8, 4, 6, model.tensors, recurrent, forward.data(),
                          projection.data(), &busy);
        RecurrentPosteriors(forward.data(), projection.data(), frames, 4, 5, model.tensors, posteriors.data(), &busy);
        QCOMPARE(forward, std::vector<float>(frames * 4, 42.0f));
        QCOMPARE(projection, std::vector<float>(frames * 12, 42.0f));
        QCOMPARE(posteriors, std::vector<float>(frames * 5, 42.0f));
        // The carried state has to equal a fresh one in full, so an abandoned call leaves no
        // partly advanced layer behind.
        QCOMPARE(recurrent, MakeRecurrentState());
    }

    // The streaming part fed in two chunks with carried state equals one
    // chunk, and both parts together match the naive model.
    void smallModelAgainstTheReference()
    {
        const int h = 16, g = 8, c = 11, width = 24, rows = 9;
        const SmallModel model(h, g, c, width, 100);
        const std::vector<float> stacked = Random(rows * width, 16, 1.0f);
        RecurrentState state = MakeRecurrentState();
        std::vector<float> forward(rows * g), projection(rows * 3 * g);
        RecurrentGruStack(stacked.data(), rows, h, g, width, model.tensors, state, forward.data(), projection.data());

        RecurrentState chunked = MakeRecurrentState();
        std::vector<float> forward2(rows * g), projection2(rows * 3 * g);
        RecurrentGruStack(stacked.data(), 4, h, g, width, model.tensors, chunked, forward2.data(), projection2.data());
        // The second chunk covers rows 4 to 8 and reuses the same state object. Its pointers move
        // on by 4 rows in units of each array: 4 * 24 inputs, 4 * 8 forward values and 4 * 24
        // projection values.
        RecurrentGruStack(stacked.data() + 4 * width, rows - 4, h, g, width, model.tensors, chunked,
                          forward2.data() + 4 * g, projection2.data() + 4 * 3 * g);
        QCOMPARE(forward2, forward);
        QCOMPARE(projection2, projection);

        std::vector<float> posteriors(rows * c);
        // This part is run once over all rows and not per chunk, because its backward layer starts
        // at the last row and every earlier row depends on what follows it.
        RecurrentPosteriors(forward.data(), projection.data(), rows, g, c, model.tensors, posteriors.data());
        const NaiveStackOutput reference
            = NaiveModel(ToDouble(stacked.data(), stacked.size()), rows, h, g, c, width, model.tensors);
        Near(forward, reference.forward, 1e-5);
        Near(projection, reference.projection, 1e-5);
        Near(posteriors, reference.posteriors, 1e-5);

        // Each layer's state is kRecurrentStateWidth floats long whatever widths the model has,
        // and the reset must clear that whole length.
        ResetRecurrentState(state);
        for (const auto &layer : state)
            QCOMPARE(layer, std::vector<float>(kRecurrentStateWidth, 0.0f));
    }

    // Full-size synthetic model files, read and run over a few stacked rows.
    void fullSizeModels_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("chinese small") << 0;
        QTest::newRow("chinese large") << 1;
        QTest::newRow("korean") << 2;
    }

    void fullSizeModels()
    {
        QFETCH(int, variant);
        const recognizer_test::RecurrentModelShape shapes[] = {recognizer_test::ChineseSmallShape(),
                                                               recognizer_test::ChineseLargeShape(),
                                                               recognizer_test::KoreanShape()};
        const RecurrentModelLayout *layouts[] = {&ChineseAcousticModelSmall, &ChineseAcousticModelLarge,
                                                 &KoreanAcousticModel};
        const RecurrentModelLayout &layout = *layouts[variant];
        const int h = layout.hidden, g = layout.gruWidth, c = layout.classes, rows = 3;
        // Weights scaled to the fan-in keep the gates away from saturation;
        // scales near 1 and small shifts as a trained model has.
        const recognizer_test::TensorFill random = recognizer_test::RandomFill(7, 1.0f);
        const recognizer_test::TensorFill fill = [random, h, g](int k, std::size_t i) {
            // These indices are the scale and shift positions the reference uses: 2, 6 and 10
            // before layers 2 to 4 and 18 before the output, each shift one index after its scale.
            // They must change together with that numbering.
            const bool scale = k == 2 || k == 6 || k == 10 || k == 18;
            const bool shift = k == 3 || k == 7 || k == 11 || k == 19;
            // The fan-in is the row width of the matrix: 320 inputs for tensor 0, g for the layer
            // 5 recurrent weights and the output weights, h otherwise. With a width of 320 the
            // factor 1.7 / sqrt(320) is about 0.095.
            const float fanIn = k == 0 ? 320.0f : (k == 15 || k == 17 || k == 20) ? float(g) : float(h);
            if (scale)
                return 1.0f + 0.25f * random(k, i);
            if (shift)
                return 0.25f * random(k, i);
            return random(k, i) * 1.7f / std::sqrt(fanIn);
        };
        QTemporaryDir dir;
        const std::string path = dir.filePath("asr_model").toStdString();
        QVERIFY(recognizer_test::WriteRecurrentModel(path, shapes[variant], fill));
        // The buffer is shared by the three variants. A smaller model leaves values of an earlier
        // one behind its total, which none of its offsets reach.
        static std::vector<float> buffer(kAcousticModelBufferFloats);   // mapped once
        QVERIFY(ReadHalfTensorFile(path, buffer.data(), buffer.size(), layout));
        const TensorList tensors = RecurrentTensors(buffer.data(), layout);

        const std::vector<float> stacked = Random(rows * 320, 17, 2.0f);
        RecurrentState state = MakeRecurrentState();
        std::vector<float> forward(rows * g), projection(rows * 3 * g), posteriors(rows * c);
        // Neither function is passed g, so the widths they write must agree with layout.gruWidth,
        // from which the buffers above are sized.
        if (variant == 2)
            KoreanGruStack(stacked.data(), rows, h, 320, tensors, state, forward.data(), projection.data());
        else
            ChineseGruStack(stacked.data(), rows, h, 320, tensors, state, forward.data(), projection.data());
        RecurrentPosteriors(forward.data(), projection.data(), rows, g, c, tensors, posteriors.data());
        // The reference takes the tensors as read back from the file. Rounding the weights to half
        // precision therefore affects both sides equally and does not use up the tolerance.
        const NaiveStackOutput reference
            = NaiveModel(ToDouble(stacked.data(), stacked.size()), rows, h, g, c, 320, tensors);
        Near(forward, reference.forward, 1e-4);
        // The projection is not compared directly for these models; an error in it would reach the
        // posteriors through the backward layer.
        Near(posteriors, reference.posteriors, 1e-4);
    }
};

QTEST_GUILESS_MAIN(TestRecurrentModels)
#include "tst_recurrentmodels.moc"
