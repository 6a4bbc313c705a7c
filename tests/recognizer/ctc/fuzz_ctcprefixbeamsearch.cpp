// Arbitrary bytes as search settings and posteriors: small beams force the
// trie to drop and revive nodes every frame, which must free each node once
// and never the root, and the results must stay ordered and within the beam.
// Half the inputs search with a trigram scorer.

#include "FuzzTempPath.h"
#include "ctc/CtcPrefixBeamSearch.h"
#include "ctc/NgramScorer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Token 4 stands for nothing, column 5 lies beyond the token list, and token 3
// shares a word with token 1 and carries an empty word.
const std::vector<std::string> kTokens{"<blk>", "a", "b", "c", "d"};
const TokenToWordMap kWords{{"a", {"A", "B"}}, {"b", {"B"}}, {"c", {"", "A", "C"}}, {"d", {}}};
constexpr size_t kWidth = 6;

std::unique_ptr<NgramScorer> g_scorer;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string pattern = FuzzTempPattern("ctc");
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        std::abort();
    close(fd);
    {
        std::ofstream out(pattern);
        out << "\\data\\\nngram 1=5\nngram 2=3\nngram 3=1\n\n\\1-grams:\n"
               "-99\t<s>\t-0.4\n-1.0\t</s>\n-0.8\tA\t-0.2\n-0.9\tB\t-0.3\n-1.4\tC\n\n"
               "\\2-grams:\n-0.3\t<s> A\t-0.1\n-0.2\tA B\t-0.1\n-0.5\tB </s>\n\n"
               "\\3-grams:\n-0.1\t<s> A B\n\n\\end\\\n";
    }
    g_scorer = std::make_unique<NgramScorer>(kCtcLmAlpha, kCtcLmBeta, pattern, kTokens);
    std::remove(pattern.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t beam = 1 + data[0] % 8;
    const float cutoffProb = 0.5f + float(data[1] % 64) / 100.0f;
    const uint32_t cutoffCount = 1 + data[2] % 6;
    const bool withScorer = data[2] & 0x80;
    std::vector<std::vector<float>> frames;
    for (size_t at = 3; at + kWidth <= size; at += kWidth) {
        std::vector<float> frame(kWidth);
        float sum = 0.0f;
        for (size_t k = 0; k < kWidth; ++k)
            sum += frame[k] = float(data[at + k]) + 0.5f;
        for (float &p : frame)
            p /= sum;
        frames.push_back(std::move(frame));
    }
    const auto results = CtcPrefixBeamSearch(frames, kTokens, kWords, beam, cutoffProb, cutoffCount,
                                             withScorer ? g_scorer.get() : nullptr);
    if (results.empty() || results.size() > beam)
        __builtin_trap();
    for (size_t i = 1; i < results.size(); ++i) {
        if (results[i - 1].first > results[i].first)
            __builtin_trap();
    }
    return 0;
}
