// Real-time factor of the lattice decoder on a generated CTC graph of
// realistic size (over a million arcs) with the engine's options (beam 10,
// 700 / 200 active tokens, lattice beam 4), one core. The real-time factor
// counts a score row as a 10 ms frame (100 frames per second; the engine's
// rows cover 30 ms, so this overstates the load threefold); the target is
// 0.02 or less.

#include "decoder/DecodeUtteranceLatticeFaster.h"
#include "decoder/LatticeFasterDecoder.h"
#include "decoder/ReadConstFstGraph.h"
#include "lattice/DecodableMatrixScaled.h"

#include "DecoderTestGraphs.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fst/symbol-table.h>

using namespace decoder_test;

namespace {

constexpr int32_t kNumWords = 20000;
constexpr int32_t kFrames = 500; // 5 s of audio
// A CTC token graph: every state has arcs on a few of the 47 non-blank labels
// to random states, a fifth of them emitting a word, and now and then an
// epsilon arc to a later state (word ends); about a tenth of the states are
// final.
fst::StdVectorFst CtcGraph(int32_t num_states, std::mt19937 &rng)
{
    std::uniform_int_distribution<int32_t> state(0, num_states - 1);
    std::uniform_int_distribution<int32_t> label(2, 48);
    std::uniform_int_distribution<int32_t> word(1, kNumWords);
    std::uniform_real_distribution<float> weight(0.0f, 4.0f);
    std::bernoulli_distribution with_word(0.2), epsilon(0.1), final(0.1);
    fst::StdVectorFst graph;
    graph.ReserveStates(num_states);
    for (int32_t s = 0; s < num_states; ++s)
        graph.AddState();
    graph.SetStart(0);
    for (int32_t s = 0; s < num_states; ++s) {
        graph.ReserveArcs(s, 5);
        for (int32_t k = 0; k < 4; ++k)
            graph.AddArc(s, fst::StdArc(label(rng), with_word(rng) ? word(rng) : 0, weight(rng), state(rng)));
        if (epsilon(rng) && s + 1 < num_states) {
            std::uniform_int_distribution<int32_t> later(s + 1, num_states - 1);
            graph.AddArc(s, fst::StdArc(0, word(rng), weight(rng), later(rng)));
        }
        if (final(rng))
            graph.SetFinal(s, weight(rng));
    }
    return graph;
}

// CTC-like posteriors in log form: each frame is dominated by one label,
// the blank two times in three.
Matrix CtcScores(int32_t frames, std::mt19937 &rng)
{
    std::bernoulli_distribution blank(0.66);
    std::uniform_int_distribution<int32_t> label(2, 48);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Matrix scores(frames, 48);
    for (int32_t t = 0; t < frames; ++t) {
        const int32_t peak = blank(rng) ? 1 : label(rng);
        for (int32_t l = 1; l <= 48; ++l)
            scores(t, l - 1) = l == peak ? std::log(0.8f) : std::log(0.2f / 47.0f) + noise(rng);
    }
    return scores;
}

// The graph (a const graph, as the engine reads it from disk), the scores of
// an utterance, the word table and the engine's options, made once.
struct LatticeBenchSetup
{
    LatticeBenchSetup()
    {
        std::mt19937 rng(7);
        graph = std::make_unique<ConstGraph>(CtcGraph(260000, rng));
        scores = CtcScores(kFrames, rng);
        options.search_beam = 10.0f;
        options.max_active_tokens = 700;
        options.lattice_prune_beam = 4.0f;
        words.AddSymbol("<eps>", 0);
        for (int32_t id = 1; id <= kNumWords; ++id)
            words.AddSymbol(WordText(id), id);
    }

    std::unique_ptr<ConstGraph> graph;
    Matrix scores;
    eesen::LatticeDecoderOptions options;
    fst::SymbolTable words;
};

void BM_LatticeDecoder(benchmark::State &state)
{
    static const LatticeBenchSetup setup;
    const ConstGraph &graph = *setup.graph;
    eesen::LatticeFasterDecoder decoder(&graph, setup.options);
    eesen::DecodableMatrixScaled decodable(setup.scores, 1.0f);
    size_t text_bytes = 0;
    for (auto _ : state) {
        decoder.StartDecoding();
        const std::string text = eesen::DecodeUtteranceLatticeFaster(decoder, decodable, &setup.words, 1.0, true, true);
        text_bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["arcs"] = static_cast<double>(fst::CountArcs(graph));
    state.counters["frames_per_s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
    // Seconds of decoding per second of audio (100 frames per second).
    state.counters["rtf"] = benchmark::Counter(kFrames / 100.0, benchmark::Counter::kIsIterationInvariantRate
                                                                    | benchmark::Counter::kInvert);
    state.counters["tokens"] = decoder.NumTokens();
    if (text_bytes == 0)
        state.SkipWithError("no words decoded");
}
BENCHMARK(BM_LatticeDecoder)->Unit(benchmark::kMillisecond);

// As the engine decodes while the speaker talks: the scores grow by 30 rows
// at a time and every step renews the text of the whole utterance so far
// (search over the new rows, lattice and best path over all of them).
void BM_LatticeDecoderIncremental(benchmark::State &state)
{
    static const LatticeBenchSetup setup;
    const Matrix &all_scores = setup.scores;
    eesen::LatticeFasterDecoder decoder(setup.graph.get(), setup.options);
    Matrix scores;
    eesen::DecodableMatrixScaled decodable(scores, 1.0f);
    constexpr int32_t kStep = 30;
    size_t text_bytes = 0;
    for (auto _ : state) {
        decoder.StartDecoding();
        for (int32_t end = kStep; end <= kFrames; end += kStep) {
            scores.Resize(end, 48, MatrixResizeMode::KeepData);
            for (int32_t t = end - kStep; t < end; ++t)
                for (int32_t c = 0; c < 48; ++c)
                    scores(t, c) = all_scores(t, c);
            const std::string text =
                eesen::DecodeUtteranceLatticeFaster(decoder, decodable, &setup.words, 1.0, true, true);
            text_bytes += text.size();
        }
    }
    const int32_t frames = kFrames / kStep * kStep;
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rtf"] = benchmark::Counter(frames / 100.0, benchmark::Counter::kIsIterationInvariantRate
                                                                 | benchmark::Counter::kInvert);
    if (text_bytes == 0)
        state.SkipWithError("no words decoded");
}
BENCHMARK(BM_LatticeDecoderIncremental)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
