// The Chinese decode's search: CTC prefix beam search over 1268 acoustic
// classes with the engine's settings, with and without the n-gram scorer (the
// search alone is the baseline). Reported as seconds of search per second of
// audio: one posterior row stands for 30 ms.
//
// The posteriors are shaped like a CTC model's: most frames are blank, the
// others peak on one token with a few close competitors, and a thin tail over
// every class makes the per-frame pruning stop at its count of 20. Each token
// stands for four words, and the trigram model knows every word.

#include "ctc/CtcPrefixBeamSearch.h"
#include "ctc/NgramScorer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <unistd.h>

namespace {

constexpr size_t kClasses = 1268;
constexpr size_t kWordsPerToken = 4;
constexpr double kRowSeconds = 0.03;

std::string Utf8(uint32_t codePoint)
{
    std::string text;
    text += char(0xE0 | (codePoint >> 12));
    text += char(0x80 | ((codePoint >> 6) & 0x3F));
    text += char(0x80 | (codePoint & 0x3F));
    return text;
}

struct Setup
{
    std::vector<std::string> tokens;
    TokenToWordMap words;
    std::string modelPath;
    std::unique_ptr<NgramScorer> scorer;

    Setup()
    {
        std::mt19937 random(11);
        std::vector<std::string> vocabulary;
        tokens.push_back("<blk>");
        for (size_t t = 1; t < kClasses; ++t) {
            tokens.push_back("syllable" + std::to_string(t));
            std::vector<std::string> &list = words[tokens.back()];
            for (size_t k = 0; k < kWordsPerToken; ++k) {
                vocabulary.push_back(Utf8(uint32_t(0x4E00 + (t - 1) * kWordsPerToken + k)));
                list.push_back(vocabulary.back());
            }
        }

        char pattern[] = "/tmp/parlane-bench-ctc-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            std::abort();
        close(fd);
        modelPath = pattern;
        WriteModel(vocabulary, &random);
        scorer = std::make_unique<NgramScorer>(kCtcLmAlpha, kCtcLmBeta, modelPath, tokens);
    }

    ~Setup() { std::remove(modelPath.c_str()); }

    void WriteModel(const std::vector<std::string> &vocabulary, std::mt19937 *random)
    {
        std::uniform_int_distribution<size_t> pick(0, vocabulary.size() - 1);
        std::uniform_real_distribution<float> logProb(-4.0f, -0.5f);
        std::uniform_real_distribution<float> backoff(-1.0f, 0.0f);
        std::set<std::pair<size_t, size_t>> bigrams;
        while (bigrams.size() < 40000)
            bigrams.insert({pick(*random), pick(*random)});
        std::vector<std::pair<size_t, size_t>> bigramList(bigrams.begin(), bigrams.end());
        std::set<std::tuple<size_t, size_t, size_t>> trigrams;
        std::uniform_int_distribution<size_t> pickBigram(0, bigramList.size() - 1);
        while (trigrams.size() < 40000) {
            const auto &[a, b] = bigramList[pickBigram(*random)];
            trigrams.insert({a, b, pick(*random)});
        }
        // Every trigram's context and suffix are bigrams too.
        for (const auto &[a, b, c] : trigrams)
            bigrams.insert({b, c});

        std::ofstream out(modelPath);
        out << "\\data\\\nngram 1=" << vocabulary.size() + 2 << "\nngram 2=" << bigrams.size()
            << "\nngram 3=" << trigrams.size() << "\n\n\\1-grams:\n";
        out << "-99\t<s>\t" << backoff(*random) << "\n" << logProb(*random) << "\t</s>\n";
        for (const std::string &word : vocabulary)
            out << logProb(*random) << '\t' << word << '\t' << backoff(*random) << '\n';
        out << "\n\\2-grams:\n";
        for (const auto &[a, b] : bigrams)
            out << logProb(*random) << '\t' << vocabulary[a] << ' ' << vocabulary[b] << '\t' << backoff(*random)
                << '\n';
        out << "\n\\3-grams:\n";
        for (const auto &[a, b, c] : trigrams)
            out << logProb(*random) << '\t' << vocabulary[a] << ' ' << vocabulary[b] << ' ' << vocabulary[c]
                << '\n';
        out << "\n\\end\\\n";
    }
};

const Setup &TheSetup()
{
    static const Setup setup;
    return setup;
}

std::vector<std::vector<float>> Posteriors(size_t rows)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<size_t> token(1, kClasses - 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<std::vector<float>> frames(rows, std::vector<float>(kClasses));
    for (auto &frame : frames) {
        const float tail = 0.02f / float(kClasses);
        std::fill(frame.begin(), frame.end(), tail);
        const size_t peak = unit(random) < 0.6f ? 0 : token(random);
        frame[peak] += 0.6f + 0.3f * unit(random);
        // Competitors share what is left.
        float left = 1.0f;
        for (const float p : frame)
            left -= p;
        for (int k = 0; k < 3; ++k)
            frame[token(random)] += left / 3.0f;
    }
    return frames;
}

void BM_CtcSearch(benchmark::State &state, bool withScorer)
{
    const Setup &setup = TheSetup();
    const size_t rows = size_t(state.range(0));
    const auto frames = Posteriors(rows);
    const NgramScorer *scorer = withScorer ? setup.scorer.get() : nullptr;
    for (auto _ : state) {
        auto results = CtcPrefixBeamSearch(frames, setup.tokens, setup.words, CtcSearchOptions(), scorer);
        benchmark::DoNotOptimize(results);
    }
    const double audioSeconds = double(rows) * kRowSeconds;
    state.counters["s_per_audio_s"] = benchmark::Counter(
        audioSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// 3 s (a short segment) and 15 s (a long utterance) of audio.
BENCHMARK_CAPTURE(BM_CtcSearch, alone, false)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CtcSearch, with_ngram, true)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
