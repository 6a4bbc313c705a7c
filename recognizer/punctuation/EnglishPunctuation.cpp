/*
 * Adds capitals and punctuation to English text by giving each word a case label and a mark label.
 * A word becomes a fixed-width run of character ids, convolutions pooled over its characters turn
 * it into one vector, and a bidirectional LSTM over the words adds context. Two output layers
 * share that result, and each is decoded with its own transitions. The load must have filled the
 * shared tensor list first; without it, or with an overlong word, PunctuateEnglish returns the
 * words unmarked.
 */
#include "punctuation/EnglishPunctuation.h"

#include "punctuation/BidirectionalLstm.h"
#include "punctuation/CrfViterbiDecode.h"

#include "ctc/ResultText.h"
#include "nnet/Kernels.h"
#include "nnet/ModelFiles.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int kEmbedding = 15;
constexpr int kMaxConvWidth = 6;
constexpr int kFiltersPerWidth = 25;
constexpr int kConvTotal = 525; // 25 x (1 + 2 + ... + 6)
constexpr int kHidden = 256;
constexpr int kCaseLabels = 2;
constexpr int kMarkLabels = 4;

// Entries 0 to 26 are the network's. Entries 27 and 28 are CRF transitions: 2 x 2 = 4 case values
// from 1353655, then 4 x 4 mark values from 1353659.
constexpr std::array<std::size_t, 29> kTensorOffsets{0, 855, 1230, 1255, 2755, 2805, 6180, 6255, 12255, 12355,
    21730, 21855, 35355, 35505, 169905, 170161, 432305, 694449, 695473, 957617, 1219761, 1220785, 1351857,
    1352113, 1352625, 1352627, 1353651, 1353655, 1353659};

constexpr const char* kPaddingWord = "<PAD>";

TensorList EnglishPunctuationTensors;
const std::array<const char*, 4> EnglishPunctuationMarks{"", ",", ".", "?"};
// Byte to alphabet position; every other byte the padding id.
std::array<int, 256> EnglishCharacterIndex;

bool ModelLoaded()
{
    // The load appends the 29 tensors in one go after a successful read, so outside the load the
    // list is either empty or complete.
    return EnglishPunctuationTensors.size() == kTensorOffsets.size();
}

// Case scores (words x 2) and punctuation scores (words x 4).
void EnglishPunctuationForward(
    const std::vector<int>& ids, int words, std::vector<float>* cases, std::vector<float>* marks)
{
    const TensorList& t = EnglishPunctuationTensors;
    const int positions = kEnglishWordWidth;
    std::vector<float> embedded(static_cast<size_t>(words) * positions * kEmbedding);
    EmbeddingLookup(ids.data(), words * positions, embedded.data(), kEmbedding, t[0]);

    std::vector<std::vector<float>> pooled(kMaxConvWidth);
    std::vector<std::pair<const float*, int>> inputs;
    for (int w = 1; w <= kMaxConvWidth; ++w) {
        // A window of w characters fits at positions - w + 1 places. Wider windows get more
        // filters: w = 3 has 75 and uses tensors 5 and 6.
        const int filters = kFiltersPerWidth * w;
        const int rows = positions - w + 1;
        std::vector<float> convolved(static_cast<size_t>(words) * rows * filters);
        ConvTanhLayer(embedded.data(), words, positions, kEmbedding, filters, w, convolved.data(),
            t[static_cast<size_t>(2 * w - 1)], t[static_cast<size_t>(2 * w)]);
        std::vector<float>& out = pooled[static_cast<size_t>(w - 1)];
        out.resize(static_cast<size_t>(words) * filters);
        // Keeping each filter's maximum over the places leaves one row per word, so widths with
        // different row counts can be joined into 525 values.
        MaxPoolRows(convolved.data(), words, rows, filters, out.data());
        inputs.emplace_back(out.data(), filters);
    }
    std::vector<float> characters(static_cast<size_t>(words) * kConvTotal);
    ConcatRows(inputs, characters.data(), words);

    std::vector<float> projected(static_cast<size_t>(words) * kHidden);
    DenseLayer(characters.data(), words, kConvTotal, kHidden, projected.data(), t[13], t[14]);

    // Rows are words from here on, so this is the step that carries context from word to word.
    const std::vector<float> both = BidirectionalLstm(projected.data(), words, kHidden, t, 15);

    std::vector<float> dense(static_cast<size_t>(words) * kHidden);
    DenseLayer(both.data(), words, 2 * kHidden, kHidden, dense.data(), t[21], t[22]);
    ReluInPlace(dense.data(), static_cast<long>(dense.size()));

    cases->resize(static_cast<size_t>(words) * kCaseLabels);
    marks->resize(static_cast<size_t>(words) * kMarkLabels);
    DenseLayer(dense.data(), words, kHidden, kCaseLabels, cases->data(), t[23], t[24]);
    DenseLayer(dense.data(), words, kHidden, kMarkLabels, marks->data(), t[25], t[26]);
}

} // namespace

bool LoadEnglishPunctuationModel(const std::string& folder, float* buffer, std::size_t capacity)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';

    // Cleared first, so that a failed load leaves ModelLoaded() false.
    EnglishPunctuationTensors.clear();
    // The capacity has to be tested before the fill, which already writes the full value count.
    if (!buffer || capacity < kEnglishPunctuationValues)
        return false;
    std::fill(buffer, buffer + kEnglishPunctuationValues, 0.0f);
    if (!ReadHalfFile(path + "capt_model_en", buffer, capacity, kEnglishPunctuationValues))
        return false;
    for (const std::size_t offset : kTensorOffsets)
        EnglishPunctuationTensors.push_back(buffer + offset);

    EnglishCharacterIndex.fill(kEnglishPaddingId);
    const size_t letters = std::strlen(kEnglishAlphabet);
    for (size_t i = 0; i < letters; ++i)
        EnglishCharacterIndex[static_cast<unsigned char>(kEnglishAlphabet[i])] = static_cast<int>(i);
    return true;
}

std::vector<int> EnglishCharacterIds(const std::string& word)
{
    // The result has the full width whatever the word's length: a short word keeps padding at its
    // end, a long one loses its tail.
    std::vector<int> ids(kEnglishWordWidth, kEnglishPaddingId);
    const size_t used = std::min(word.size(), static_cast<size_t>(kEnglishWordWidth));
    for (size_t i = 0; i < used; ++i) {
        const char* at = std::strchr(kEnglishAlphabet, word[i]);
        // strchr also finds the terminating zero of the alphabet, so a zero byte needs its own
        // test to become padding and not an index past the last letter.
        ids[i] = at && word[i] != '\0' ? static_cast<int>(at - kEnglishAlphabet) : kEnglishPaddingId;
    }
    return ids;
}

EnglishLabels EnglishPunctuationLabels(const std::vector<std::string>& words)
{
    EnglishLabels labels;
    if (words.empty())
        return labels;
    // Zeros stand for no capital and no mark, so composing with these labels leaves the words as
    // they are.
    if (!ModelLoaded()) {
        labels.cases.assign(words.size(), 0);
        labels.marks.assign(words.size(), 0);
        return labels;
    }
    std::vector<int> ids;
    // The ids lie end to end, so word i starts at i * kEnglishWordWidth; the forward pass relies
    // on this layout.
    for (const std::string& word : words) {
        const std::vector<int> wordIds = EnglishCharacterIds(word);
        ids.insert(ids.end(), wordIds.begin(), wordIds.end());
    }
    const int count = static_cast<int>(words.size());
    std::vector<float> cases;
    std::vector<float> marks;
    EnglishPunctuationForward(ids, count, &cases, &marks);
    labels.cases = CrfViterbiDecode(cases.data(), count, kCaseLabels, EnglishPunctuationTensors[27]);
    labels.marks = CrfViterbiDecode(marks.data(), count, kMarkLabels, EnglishPunctuationTensors[28]);
    return labels;
}

std::string ComposeEnglishText(const std::vector<std::string>& words, const EnglishLabels& labels)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        // Only a lowercase ASCII letter has a capital 32 below it; an empty
        // word has nothing to capitalise.
        if (i < labels.cases.size() && labels.cases[i] == 1 && !word.empty() && word[0] >= 'a'
            && word[0] <= 'z')
            word[0] = static_cast<char>(word[0] - 32);
        text += word;
        // A word beyond the end of the label list gets no mark.
        const int mark = i < labels.marks.size() ? labels.marks[i] : 0;
        if (mark > 0 && mark < static_cast<int>(EnglishPunctuationMarks.size()))
            text += EnglishPunctuationMarks[static_cast<size_t>(mark)];
        // The last word gets a space too: "hello" and "world" with cases 1, 0 and marks 1, 2
        // become "Hello, world. ".
        text += ' ';
    }
    return text;
}

std::string PunctuateEnglish(const std::string& text)
{
    if (text.empty() || !ModelLoaded())
        return text;
    std::vector<std::string> words;
    SplitBySpace(text, &words);

    size_t longest = 0;
    for (const std::string& word : words)
        longest = std::max(longest, word.size());
    // One overlong word leaves the whole text unmarked, as EnglishCharacterIds would cut it short.
    // The result starts with a space, whereas composed text ends with one.
    if (longest > static_cast<size_t>(kEnglishWordWidth)) {
        std::string plain;
        for (const std::string& word : words)
            plain += ' ' + word;
        return plain;
    }

    std::vector<std::string> padded = words;
    // The extra word is spelled out into character ids like the others and gives the last real
    // word a successor. If the split found no words, it is scored alone and the result is empty.
    padded.push_back(kPaddingWord);
    EnglishLabels labels = EnglishPunctuationLabels(padded);
    // Drops the padding word's labels, so both lists match the real words again.
    labels.cases.resize(words.size());
    labels.marks.resize(words.size());
    return ComposeEnglishText(words, labels);
}
