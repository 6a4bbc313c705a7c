// Acoustic models with full-size synthetic weights, as real-time factors
// (seconds of computation per second of audio) on one core:
// - the streaming TDNN (English, Japanese) over 10 s of MFCC frames (100
//   frames per second), first chunk 16 frames, then chunks of the given
//   number of frames; target at most 0.05. The engine adapter hands over
//   200 ms packets, so a decode pass sees about 20 new frames: 21 is the
//   chunk a running session has; 3 and 9 show smaller passes, where the
//   whole weight set (48 MB) is read from memory for very few rows;
// - the streaming GRU stacks (Chinese small and large, Korean) over the
//   stacked rows of 10 s (331 rows, one per 30 ms) in chunks of the given
//   number of rows (7 for a 200 ms packet), and the utterance pass
//   (backward layer, output projection, softmax) once over all of them;
//   target at most 0.1 each.
// Baseline: DenseLayer over the TDNN's largest layer with the portable
// row-product build, to show what the AVX2 build gains.

#include "AcousticModelWriter.h"
#include "TemporaryFolder.h"
#include "nnet/ModelFiles.h"
#include "nnet/RecurrentAcousticModel.h"
#include "nnet/RowProducts.h"
#include "nnet/TdnnAcousticModel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

namespace {

constexpr double kAudioSeconds = 10.0;
constexpr int kFeatureFrames = 1000;
constexpr int kStackedRows = (kFeatureFrames - 8) / 3 + 1;

void SetRtf(benchmark::State &state)
{
    state.counters["RTF"] = benchmark::Counter(kAudioSeconds, benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
}

// A temporary folder for the synthetic model files, removed at exit.
const std::filesystem::path &ModelFolder()
{
    static const recognizer_test::TemporaryFolder temporary("bench_nnet");
    static const std::filesystem::path folder = temporary.Path().empty() ? "/tmp" : temporary.Path();
    return folder;
}

std::vector<float> Gaussian(std::size_t n, std::uint32_t seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<float> normal;
    std::vector<float> v(n);
    for (float &x : v)
        x = normal(engine);
    return v;
}

struct Tdnn {
    std::vector<float> buffer = std::vector<float>(kAcousticModelBufferFloats);
    TdnnAcousticModel model;
    int dim = 0;
};

Tdnn &LoadedTdnn(bool japanese)
{
    static std::unique_ptr<Tdnn> models[2];
    std::unique_ptr<Tdnn> &slot = models[japanese ? 1 : 0];
    if (!slot) {
        slot = std::make_unique<Tdnn>();
        const int dim = japanese ? 40 : 13, outputs = japanese ? 6368 : 6352;
        const std::size_t count = japanese ? 12270743 : 12210102;
        const std::string path = (ModelFolder() / (japanese ? "asr_model_jp" : "asr_model_en")).string();
        const recognizer_test::TensorFill random = recognizer_test::RandomFill(3, 1.0f);
        recognizer_test::WriteTdnnModel(path, dim, outputs, [random](int k, std::size_t i) {
            return random(k, i) * (k % 2 ? 0.1f : 0.05f);
        });
        slot->dim = dim;
        slot->model.SetInputDim(dim);
        slot->model.LoadFloatModel(path, slot->buffer.data(), slot->buffer.size(), count, outputs);
    }
    return *slot;
}

void BM_TdnnStream(benchmark::State &state, bool japanese)
{
    Tdnn &tdnn = LoadedTdnn(japanese);
    if (!tdnn.model.Loaded()) {
        state.SkipWithError("model not loaded");
        return;
    }
    const int chunk = static_cast<int>(state.range(0));
    const std::vector<float> values = Gaussian(static_cast<std::size_t>(kFeatureFrames) * tdnn.dim, 1);
    std::vector<std::vector<float>> frames(kFeatureFrames);
    for (int f = 0; f < kFeatureFrames; ++f)
        frames[f].assign(values.begin() + f * tdnn.dim, values.begin() + (f + 1) * tdnn.dim);
    std::vector<float> out(static_cast<std::size_t>(kFeatureFrames) * tdnn.model.OutputDim());
    for (auto _ : state) {
        tdnn.model.ResetStream();
        for (int at = 0; at < kFeatureFrames;) {
            const int size = std::min(at == 0 ? 16 : chunk, kFeatureFrames - at);
            const std::vector<std::vector<float>> part(frames.begin() + at, frames.begin() + at + size);
            tdnn.model.TdnnForwardChunk(part, tdnn.model.NextChunkRows(size), out.data(), out.size());
            at += size;
        }
        benchmark::DoNotOptimize(out.data());
    }
    SetRtf(state);
}
BENCHMARK_CAPTURE(BM_TdnnStream, english, false)->Arg(3)->Arg(9)->Arg(21)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TdnnStream, japanese, true)->Arg(3)->Arg(9)->Arg(21)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Recurrent {
    std::vector<float> buffer = std::vector<float>(kAcousticModelBufferFloats);
    TensorList tensors;
    const RecurrentModelLayout *layout = nullptr;
    bool loaded = false;
};

Recurrent &LoadedRecurrent(int variant)
{
    static std::unique_ptr<Recurrent> models[3];
    std::unique_ptr<Recurrent> &slot = models[variant];
    if (!slot) {
        slot = std::make_unique<Recurrent>();
        const recognizer_test::RecurrentModelShape shapes[] = {recognizer_test::ChineseSmallShape(),
                                                               recognizer_test::ChineseLargeShape(),
                                                               recognizer_test::KoreanShape()};
        const RecurrentModelLayout *layouts[] = {&ChineseAcousticModelSmall, &ChineseAcousticModelLarge,
                                                 &KoreanAcousticModel};
        const std::string path = (ModelFolder() / ("asr_model_" + std::to_string(variant))).string();
        const recognizer_test::TensorFill random = recognizer_test::RandomFill(5, 1.0f);
        recognizer_test::WriteRecurrentModel(path, shapes[variant], [random](int k, std::size_t i) {
            const bool scaleOrShift = k == 2 || k == 3 || k == 6 || k == 7 || k == 10 || k == 11 || k == 18 || k == 19;
            return scaleOrShift ? 1.0f + 0.1f * random(k, i) : 0.05f * random(k, i);
        });
        slot->layout = layouts[variant];
        slot->loaded = ReadHalfTensorFile(path, slot->buffer.data(), slot->buffer.size(), *slot->layout);
        slot->tensors = RecurrentTensors(slot->buffer.data(), *slot->layout);
    }
    return *slot;
}

void BM_GruStack(benchmark::State &state, int variant)
{
    Recurrent &model = LoadedRecurrent(variant);
    if (!model.loaded) {
        state.SkipWithError("model not loaded");
        return;
    }
    const int chunk = static_cast<int>(state.range(0));
    const int h = model.layout->hidden, g = model.layout->gruWidth;
    const std::vector<float> stacked = Gaussian(static_cast<std::size_t>(kStackedRows) * 320, 2);
    std::vector<float> forward(static_cast<std::size_t>(kStackedRows) * g),
        projection(static_cast<std::size_t>(kStackedRows) * 3 * g);
    RecurrentState recurrentState = MakeRecurrentState();
    for (auto _ : state) {
        ResetRecurrentState(recurrentState);
        for (int at = 0; at < kStackedRows; at += chunk) {
            const int rows = std::min(chunk, kStackedRows - at);
            if (variant == 2)
                KoreanGruStack(stacked.data() + at * 320, rows, h, 320, model.tensors, recurrentState,
                               forward.data() + at * g, projection.data() + at * 3 * g);
            else
                ChineseGruStack(stacked.data() + at * 320, rows, h, 320, model.tensors, recurrentState,
                                forward.data() + at * g, projection.data() + at * 3 * g);
        }
        benchmark::DoNotOptimize(forward.data());
    }
    SetRtf(state);
}
BENCHMARK_CAPTURE(BM_GruStack, chinese_small, 0)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GruStack, chinese_large, 1)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GruStack, korean, 2)->Arg(1)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecurrentPosteriors(benchmark::State &state, int variant)
{
    Recurrent &model = LoadedRecurrent(variant);
    if (!model.loaded) {
        state.SkipWithError("model not loaded");
        return;
    }
    const int g = model.layout->gruWidth, c = model.layout->classes;
    const std::vector<float> forward = Gaussian(static_cast<std::size_t>(kStackedRows) * g, 3),
                             projection = Gaussian(static_cast<std::size_t>(kStackedRows) * 3 * g, 4);
    std::vector<float> posteriors(static_cast<std::size_t>(kStackedRows) * c);
    for (auto _ : state) {
        RecurrentPosteriors(forward.data(), projection.data(), kStackedRows, g, c, model.tensors, posteriors.data());
        benchmark::DoNotOptimize(posteriors.data());
    }
    SetRtf(state);
}
BENCHMARK_CAPTURE(BM_RecurrentPosteriors, chinese, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RecurrentPosteriors, korean, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One spliced 1875 -> 625 layer over 30 rows: the AVX2 build against the
// portable one (the naive baseline).
void BM_RowProducts(benchmark::State &state)
{
    const bool portable = state.range(0) == 0;
    const std::vector<float> in = Gaussian(30 * 1875, 5), w = Gaussian(625 * 1875, 6), b = Gaussian(625, 7);
    std::vector<float> out(30 * 625);
    for (auto _ : state) {
        if (portable)
            row_products_detail::Generic(in.data(), 30, 1875, 1875, w.data(), 625, b.data(), BiasMode::Last,
                                         out.data(), 625);
        else
            RowProducts(in.data(), 30, 1875, 1875, w.data(), 625, b.data(), BiasMode::Last, out.data(), 625);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["GMAC/s"] = benchmark::Counter(30.0 * 1875 * 625 / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RowProducts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
