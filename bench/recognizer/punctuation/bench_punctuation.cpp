// Punctuation of both languages on full-size models with random weights (the
// work does not depend on the values), per 100 characters of text: what the
// decode thread spends on every partial and finished result. The Chinese
// model runs on 100 characters (102 with the two padding characters of a
// partial result); the English one on 100 bytes of text, 20 words of four
// letters.

#include "punctuation/ChinesePunctuation.h"
#include "punctuation/EnglishPunctuation.h"

#include "PunctuationModelWriter.h"
#include "TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Models
{
    recognizer_test::TemporaryFolder temporary{"bench_punctuation"};
    std::string folder = temporary.Path();
    std::unique_ptr<float[]> chineseBuffer{new float[kPunctuationBufferFloats]};
    std::unique_ptr<float[]> englishBuffer{new float[kPunctuationBufferFloats]};

    Models()
    {
        if (folder.empty())
            std::abort();
        const auto fill = recognizer_test::RandomFill(3, 0.1f);
        std::vector<std::pair<std::string, int>> vocabulary;
        for (int id = 1; id < 3000; ++id)
            vocabulary.emplace_back(Character(id), id);
        // Each model in a buffer of its own: the two loads would otherwise
        // overwrite each other, as they do in the engine.
        if (!recognizer_test::WritePunctuationModel(folder + "/capt_model_ch",
                                                    recognizer_test::ChinesePunctuationTensorSizes(), fill)
            || !recognizer_test::WriteChinesePunctuationVocabulary(folder + "/capt_vocab_ch", vocabulary)
            || !recognizer_test::WritePunctuationModel(folder + "/capt_model_en",
                                                       recognizer_test::EnglishPunctuationTensorSizes(), fill)
            || !LoadChinesePunctuationModel(folder, chineseBuffer.get(), kPunctuationBufferFloats)
            || !LoadEnglishPunctuationModel(folder, englishBuffer.get(), kPunctuationBufferFloats))
            std::abort();
    }

    static std::string Character(int id)
    {
        const unsigned codePoint = 0x4E00u + unsigned(id);
        std::string text;
        text += char(0xE0 | (codePoint >> 12));
        text += char(0x80 | ((codePoint >> 6) & 0x3F));
        text += char(0x80 | (codePoint & 0x3F));
        return text;
    }
};

const Models &TheModels()
{
    static const Models models;
    return models;
}

std::string ChineseText(int characters)
{
    std::string text;
    for (int i = 0; i < characters; ++i)
        text += Models::Character(1 + (i * 37) % 2999);
    return text;
}

std::string EnglishText(int bytes)
{
    static const char *words[] = {"this", "that", "will", "have", "been", "what", "when", "much"};
    std::string text;
    for (int i = 0; int(text.size()) + 5 <= bytes; ++i)
        text += std::string(text.empty() ? "" : " ") + words[i % 8];
    return text;
}

// Time per 100 characters as well as per call.
void CountPer100Characters(benchmark::State &state, double characters)
{
    state.counters["per_100_chars"] = benchmark::Counter(
        characters / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ChinesePartial(benchmark::State &state)
{
    TheModels();
    const std::string text = ChineseText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PunctuateChinese(text));
    CountPer100Characters(state, double(state.range(0)));
}

void BM_ChineseWhole(benchmark::State &state)
{
    TheModels();
    const std::string text = ChineseText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PunctuateChineseWhole(text));
    CountPer100Characters(state, double(state.range(0)));
}

void BM_English(benchmark::State &state)
{
    TheModels();
    const std::string text = EnglishText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PunctuateEnglish(text));
    CountPer100Characters(state, double(text.size()));
}

} // namespace

BENCHMARK(BM_ChinesePartial)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChineseWhole)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_English)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
