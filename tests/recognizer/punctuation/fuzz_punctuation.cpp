// Arbitrary bytes as recognizer text on their way into the punctuation
// networks: every character piece and word byte must map inside its
// embedding (the networks read nothing else by index), the character split
// must give back the text piece by piece, and the split composition must
// equal the whole one. The networks themselves are too slow under the
// sanitizers for fuzzing; the unit tests run them.

#include "FuzzTempPath.h"
#include "ctc/ResultText.h"
#include "punctuation/ChinesePunctuation.h"
#include "punctuation/EnglishPunctuation.h"

#include "PunctuationModelWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// The Chinese vocabulary comes with a loaded model.
std::unique_ptr<float[]> g_buffer(new float[kPunctuationBufferFloats]);

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string pattern = FuzzTempPattern("punctuation");
    if (!mkdtemp(pattern.data()))
        std::abort();
    const std::string folder = pattern;
    const auto fill = recognizer_test::RandomFill(9, 0.2f);
    const bool written =
        recognizer_test::WritePunctuationModel(folder + "/capt_model_ch",
                                               recognizer_test::ChinesePunctuationTensorSizes(), fill)
        && recognizer_test::WriteChinesePunctuationVocabulary(
            folder + "/capt_vocab_ch", {{"你", 1}, {"好", 17969}, {"a", 5}, {"】", 7}, {"坏", 17970}, {"错", -1}});
    if (!written || !LoadChinesePunctuationModel(folder, g_buffer.get(), kPunctuationBufferFloats))
        std::abort();
    for (const char *name : {"/capt_model_ch", "/capt_vocab_ch"})
        std::remove((folder + name).c_str());
    rmdir(folder.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    std::string joined;
    for (const std::string &piece : SplitChineseCharacters(text)) {
        if (piece.empty() || piece.size() > 4)
            __builtin_trap();
        joined += piece;
    }
    if (joined != text)
        __builtin_trap();

    // Every id inside its embedding.
    for (const int id : ChinesePunctuationIds(SplitChineseCharacters(text))) {
        if (id < 0 || id >= kChineseEmbeddingRows)
            __builtin_trap();
    }
    for (const int id : EnglishCharacterIds(text)) {
        if (id < 0 || id >= 57)
            __builtin_trap();
    }
    // Composition under any labels, the input's own bytes standing in.
    const std::vector<std::string> characters = SplitChineseCharacters(text);
    std::vector<int> labels;
    for (size_t i = 0; i < characters.size(); ++i)
        labels.push_back(int(static_cast<unsigned char>(characters[i][0]) % kChineseLabels));
    const auto split = ComposeChineseSplit(characters, labels);
    if (split.first + split.second != ComposeChineseText(characters, labels))
        __builtin_trap();

    // English composition under any labels: every word and its space stay.
    std::vector<std::string> words;
    SplitBySpace(text, &words);
    EnglishLabels english;
    for (const std::string &word : words) {
        const int seed = word.empty() ? 1 : static_cast<unsigned char>(word.back());
        english.cases.push_back(seed % 2);
        english.marks.push_back(seed % 4);
    }
    if (!text.empty() && ComposeEnglishText(words, english).size() < text.size() + 1)
        __builtin_trap();
    return 0;
}
