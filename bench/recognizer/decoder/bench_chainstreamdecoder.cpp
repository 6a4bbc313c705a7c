// Real-time factor of the chain stream decoder on a generated HCLG-shaped
// graph of realistic size (over a million arcs) over 6352 pdfs, with the
// English (beam 10, 700 active) and Japanese (beam 14, 2500 active) settings,
// one core, fed in chunks as the decode thread does. A score row covers three
// 10 ms frames; the target real-time factor is 0.02 or less.

#include "decoder/ChainStreamDecoder.h"

#include "DecoderTestGraphs.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

using namespace decoder_test;

namespace {

constexpr int32_t kNumWords = 20000;
constexpr int32_t kRows = 500; // 15 s of audio
// An HCLG-shaped graph: every state has a self-loop on a self-loop transition
// id and three arcs on forward ids to random states, a tenth of them with a
// word, and now and then an epsilon arc to a later state.
fst::StdVectorFst ChainGraph(int32_t num_states, int32_t num_pdfs, std::mt19937 &rng)
{
    std::uniform_int_distribution<int32_t> state(0, num_states - 1);
    std::uniform_int_distribution<int32_t> pdf(0, num_pdfs - 1);
    std::uniform_int_distribution<int32_t> word(1, kNumWords);
    std::uniform_real_distribution<float> weight(0.0f, 4.0f);
    std::bernoulli_distribution with_word(0.1), epsilon(0.05);
    fst::StdVectorFst graph;
    graph.ReserveStates(num_states);
    for (int32_t s = 0; s < num_states; ++s)
        graph.AddState();
    graph.SetStart(0);
    for (int32_t s = 0; s < num_states; ++s) {
        graph.ReserveArcs(s, 5);
        graph.AddArc(s, fst::StdArc(2 * pdf(rng) + 1, 0, weight(rng) * 0.25f, s));
        for (int32_t k = 0; k < 3; ++k)
            graph.AddArc(s, fst::StdArc(2 * pdf(rng) + 2, with_word(rng) ? word(rng) : 0, weight(rng), state(rng)));
        if (epsilon(rng) && s + 1 < num_states) {
            std::uniform_int_distribution<int32_t> later(s + 1, num_states - 1);
            graph.AddArc(s, fst::StdArc(0, 0, weight(rng), later(rng)));
        }
    }
    return graph;
}

// Pseudo log-likelihoods: broad noise with a few dozen favoured pdfs a frame.
std::vector<std::vector<double>> ChainScores(int32_t frames, int32_t num_pdfs, std::mt19937 &rng)
{
    std::normal_distribution<double> noise(-8.0, 2.0);
    std::uniform_int_distribution<int32_t> pdf(0, num_pdfs - 1);
    std::vector<std::vector<double>> rows(frames, std::vector<double>(num_pdfs));
    for (auto &row : rows) {
        for (double &v : row)
            v = noise(rng);
        for (int32_t k = 0; k < 40; ++k)
            row[pdf(rng)] = -1.0;
    }
    return rows;
}

// Writes the chain decoder's three model files into a private folder once.
struct ChainModelFiles
{
    ChainModelFiles()
    {
        char dir_template[] = "/tmp/parlane_bench_chainXXXXXX";
        dir = mkdtemp(dir_template);
        std::mt19937 rng(11);
        const int32_t num_pdfs = 6352;
        WriteTransitionModel(dir + "/final.mdl", num_pdfs);
        WriteWordTable(dir + "/words.txt", kNumWords);
        const fst::StdVectorFst graph = ChainGraph(250000, num_pdfs, rng);
        arcs = fst::CountArcs(graph);
        WriteConstGraph(graph, dir + "/HCLG.fst");
        rows = ChainScores(kRows, num_pdfs, rng);
    }
    ~ChainModelFiles()
    {
        for (const char *name : {"/final.mdl", "/words.txt", "/HCLG.fst"})
            std::remove((dir + name).c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
    size_t arcs = 0;
    std::vector<std::vector<double>> rows;
};

void BM_ChainDecoder(benchmark::State &state)
{
    static ChainModelFiles files;
    ChainDecoderConfig config;
    config.model_path = files.dir + "/final.mdl";
    config.words_path = files.dir + "/words.txt";
    config.graph_path = files.dir + "/HCLG.fst";
    config.beam = static_cast<int32_t>(state.range(0));
    config.max_active = static_cast<int32_t>(state.range(1));
    config.min_active = 1;
    ChainStreamDecoder decoder(config);
    ChainStreamState stream;
    // The decode thread hands over chunks of a few rows with the text wanted;
    // the chunks are cut before timing, since cutting them is not decoding.
    const size_t chunk_rows = 7;
    std::vector<std::vector<std::vector<double>>> chunks;
    for (size_t begin = 0; begin < files.rows.size(); begin += chunk_rows)
        chunks.emplace_back(files.rows.begin() + begin,
                            files.rows.begin() + std::min(files.rows.size(), begin + chunk_rows));
    size_t text_bytes = 0;
    for (auto _ : state) {
        stream.first_chunk = true;
        for (const auto &chunk : chunks) {
            stream.score_rows = &chunk;
            stream.text_wanted = true;
            const std::string text = decoder.DecodeChunk(stream);
            text_bytes += text.size();
        }
    }
    const double rows = static_cast<double>(files.rows.size());
    state.counters["arcs"] = static_cast<double>(files.arcs);
    state.counters["rows_per_s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
    // Each score row covers three 10 ms frames; rtf_100 counts a row as one
    // frame at 100 frames per second, three times the real load.
    state.counters["rtf"] = benchmark::Counter(rows * 3 / 100.0, benchmark::Counter::kIsIterationInvariantRate
                                                                     | benchmark::Counter::kInvert);
    state.counters["rtf_100"] = benchmark::Counter(rows / 100.0, benchmark::Counter::kIsIterationInvariantRate
                                                                     | benchmark::Counter::kInvert);
    if (text_bytes == 0)
        state.SkipWithError("no words decoded");
}
BENCHMARK(BM_ChainDecoder)->ArgNames({"beam", "max_active"})->Args({10, 700})->Args({14, 2500})->Unit(
    benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
