// Feature extraction as the decode thread runs it, as a real-time factor
// (seconds of computation per second of audio) on the calling thread:
// MFCC frame by frame (one 400-sample buffer per call) and log-mel frames
// with their stacked rows. Target: at most 0.005.

#include "features/FeatureExtractor.h"
#include "features/LogMelFrontEnd.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Sets both the sample count and the audio time that SetRtf divides by, so changing the length
// here keeps the reported factor consistent.
constexpr double kAudioSeconds = 10.0;
constexpr int kSamples = static_cast<int>(16000 * kAudioSeconds);

std::vector<std::int16_t> Speechlike()
{
    std::vector<std::int16_t> s(kSamples);
    std::uint32_t noise = 1;
    for (int i = 0; i < kSamples; ++i) {
        // The generator relies on unsigned wraparound. The signed shift by 22 below keeps its top
        // 10 bits, -512 to 511, so with a tone of at most 4000 the sum stays within int16 range.
        noise = noise * 1664525u + 1013904223u;
        const double tone = 4000 * std::sin(2 * 3.14159265 * (150 + 50 * std::sin(i * 1e-4)) * i / 16000.0);
        s[i] = static_cast<std::int16_t>(tone + (static_cast<std::int32_t>(noise) >> 22));
    }
    return s;
}

void SetRtf(benchmark::State &state)
{
    // The invariant rate is audio seconds times iterations over elapsed time, and inverting it
    // gives computation per audio second: 50 ms per iteration yields 0.05 / 10 = 0.005.
    state.counters["RTF"] = benchmark::Counter(kAudioSeconds, benchmark::Counter::kIsIterationInvariantRate
                                                                  | benchmark::Counter::kInvert);
}

void BM_Mfcc(benchmark::State &state)
{
    // Any argument other than 13 selects the 40 extractor, while width passes the argument on
    // unchanged, so a new Arg needs its own case here.
    FeatureExtractor &extractor = state.range(0) == 13 ? MfccExtractor13 : MfccExtractor40;
    const int width = static_cast<int>(state.range(0));
    const std::vector<std::int16_t> audio = Speechlike();
    const int frames = LogMelFrameCount(audio.size());
    std::vector<double> frame(400);
    std::vector<std::vector<double>> rows;
    for (auto _ : state) {
        for (int f = 0; f < frames; ++f) {
            // Windows start 160 samples apart and overlap by 240. With 160000 samples the last
            // full one is f = 997, reading 159520 to 159919; f = 998 would run past the end.
            for (int i = 0; i < 400; ++i)
                frame[i] = audio[f * 160 + i];
            extractor.ComputeFeatures(frame, 1, width, rows);
            benchmark::DoNotOptimize(rows.data());
        }
    }
    SetRtf(state);
}
BENCHMARK(BM_Mfcc)->Arg(13)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogMel(benchmark::State &state)
{
    const std::vector<std::int16_t> audio = Speechlike();
    const std::vector<double> bank = ComputeMelFilterBank(40, 512, 16000, 0, 8000);
    std::vector<double> scratch;
    const int frames = LogMelFrameCount(audio.size());
    for (auto _ : state) {
        // Rebuilt in each iteration, so its allocations are timed, whereas the filter bank is
        // computed once outside the loop.
        std::vector<std::vector<float>> logMel;
        for (int f = 0; f < frames; ++f)
            logMel.push_back(ComputeLogMelFrame(audio.data(), audio.size(), f, LogMelMeanChinese, LogMelStdChinese,
                                                bank, scratch));
        for (int r = 0; r < StackedRowCount(frames); ++r)
            benchmark::DoNotOptimize(StackLogMelFrames(logMel, r).data());
    }
    SetRtf(state);
}
BENCHMARK(BM_LogMel)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
