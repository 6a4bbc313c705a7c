/*
 * Restores punctuation in Chinese text by labelling each character and writing marks next to the
 * labelled ones. Text is cut into UTF-8 pieces, mapped to ids, scored by the network, decoded by
 * CrfViterbiDecode and put together again. The tensors, transitions and vocabulary are shared
 * state that the load fills, so it has to succeed before marks can appear. PunctuateChinese also
 * splits off the finished part of a text that may still grow, while PunctuateChineseWhole returns
 * one piece.
 */
#include "punctuation/ChinesePunctuation.h"

#include "punctuation/BidirectionalLstm.h"
#include "punctuation/CrfViterbiDecode.h"

#include "base/ModelFile.h"
#include "nnet/Kernels.h"
#include "nnet/ModelFiles.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>

namespace {

constexpr int kEmbedding = 256;
constexpr int kLstm = 256;
constexpr int kDense = 256;
// These must add up to kEmbedding: 56 + 100 + 50 + 50 = 256 lets the joined parts fill a row
// exactly and the second block read the first one's output.
constexpr std::array<int, 4> kConvOutputs{56, 100, 50, 50};

// Where tensors 0 ... 26 start in the loaded values; the CRF transitions follow.
constexpr std::array<std::size_t, 27> kTensorOffsets{0, 4600320, 4614656, 4614712, 4665912, 4666012, 4704412,
    4704462, 4755662, 4755712, 4770048, 4770104, 4821304, 4821404, 4859804, 4859854, 4911054, 4911104,
    5173248, 5435392, 5436416, 5698560, 5960704, 5961728, 6092800, 6093056, 6094848};
// The 7 x 7 transitions are the last values: 6094855 + 49 = 6094904, which is
// kChinesePunctuationValues.
constexpr std::size_t kTransitionsOffset = 6094855;

constexpr const char* kPaddingCharacter = "】";

// The model: references into the caller's buffer; empty until loaded.
TensorList ChinesePunctuationTensors;
const float* ChineseTransitions = nullptr;
// The marks of labels 0 ... 5; label 6 has none.
const std::array<const char*, 6> ChinesePunctuationMarks{"，", "。", "？", "《", "》", "、"};
// Only grows: a reload adds to it.
std::unordered_map<std::string, int> ChinesePunctuationVocabulary;

// The length a lead byte announces, such as 3 for 0xE4. A stray continuation byte or a byte from
// 0xF8 up counts as a piece of 1.
size_t Utf8PieceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0)
        return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Two blocks of four row convolutions, concatenated and rectified.
std::vector<float> ConvolutionBlock(const std::vector<float>& in, int rows, int firstTensor)
{
    // Sized up front and kept until the end, because inputs holds pointers into these vectors that
    // ConcatRows reads.
    std::vector<std::vector<float>> parts(kConvOutputs.size());
    std::vector<std::pair<const float*, int>> inputs;
    for (size_t w = 0; w < kConvOutputs.size(); ++w) {
        // Weights and biases alternate: with firstTensor 9, the convolution of width 3 (w = 2)
        // uses tensors 13 and 14.
        const int tensor = firstTensor + 2 * static_cast<int>(w);
        parts[w].resize(static_cast<size_t>(rows) * static_cast<size_t>(kConvOutputs[w]));
        TemporalConvolution(static_cast<int>(w) + 1, in.data(), rows, kEmbedding, kConvOutputs[w],
            parts[w].data(), ChinesePunctuationTensors[static_cast<size_t>(tensor)],
            ChinesePunctuationTensors[static_cast<size_t>(tensor) + 1]);
        inputs.emplace_back(parts[w].data(), kConvOutputs[w]);
    }
    std::vector<float> out(static_cast<size_t>(rows) * kEmbedding);
    ConcatRows(inputs, out.data(), rows);
    ReluInPlace(out.data(), static_cast<long>(out.size()));
    return out;
}

// Emission scores (rows x 7) of the ids.
std::vector<float> ChinesePunctuationForward(const std::vector<int>& ids)
{
    const int rows = static_cast<int>(ids.size());
    const TensorList& t = ChinesePunctuationTensors;
    std::vector<float> embedded(static_cast<size_t>(rows) * kEmbedding);
    EmbeddingLookup(ids.data(), rows, embedded.data(), kEmbedding, t[0]);

    const std::vector<float> block1 = ConvolutionBlock(embedded, rows, 1);
    const std::vector<float> block2 = ConvolutionBlock(block1, rows, 9);

    static_assert(kLstm == kEmbedding, "the LSTM is as wide as its input");
    // Takes tensors 17 to 22, three per direction. The rows come back 512 wide, hence the 2 *
    // kLstm in the dense layer.
    const std::vector<float> both = BidirectionalLstm(block2.data(), rows, kLstm, t, 17);

    std::vector<float> dense(static_cast<size_t>(rows) * kDense);
    DenseLayer(both.data(), rows, 2 * kLstm, kDense, dense.data(), t[23], t[24]);
    ReluInPlace(dense.data(), static_cast<long>(dense.size()));
    std::vector<float> emissions(static_cast<size_t>(rows) * kChineseLabels);
    // Not rectified like the layer before: negative scores have to reach the CRF, which adds them
    // to its transitions.
    DenseLayer(dense.data(), rows, kDense, kChineseLabels, emissions.data(), t[25], t[26]);
    return emissions;
}

bool ModelLoaded()
{
    return !ChinesePunctuationTensors.empty() && ChineseTransitions;
}

} // namespace

bool LoadChinesePunctuationModel(const std::string& folder, float* buffer, std::size_t capacity)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';

    // Dropped before anything can fail, so a failed load leaves ModelLoaded() false instead of old
    // pointers into a buffer that may be partly overwritten.
    ChinesePunctuationTensors.clear();
    ChineseTransitions = nullptr;
    // The vocabulary is opened first: it is small, so a broken one is found
    // before the weights are read. Without one the model runs on ids of 0.
    const std::string vocabularyPath = path + "capt_vocab_ch";
    std::unique_ptr<ModelFile> file;
    if (ProbeModelFile(vocabularyPath) == ModelFilePresence::Present)
        file = std::make_unique<ModelFile>(vocabularyPath, kMaxTextTableBytes);
    if (!buffer || !ReadHalfFile(path + "capt_model_ch", buffer, capacity, kChinesePunctuationValues))
        return false;
    // Reached after a successful read; the entries point into the caller's buffer and copy no
    // weights.
    for (const std::size_t offset : kTensorOffsets)
        ChinesePunctuationTensors.push_back(buffer + offset);
    ChineseTransitions = buffer + kTransitionsOffset;

    if (!file)
        return true;
    std::istream& vocabulary = file->Stream();
    std::string character;
    int id = 0;
    while (vocabulary >> character >> id) {
        // An id outside the embedding would read past its table.
        if (id >= 0 && id < kChineseEmbeddingRows)
            ChinesePunctuationVocabulary[character] = id;
    }
    return true;
}

std::vector<std::string> SplitChineseCharacters(const std::string& text)
{
    std::vector<std::string> characters;
    size_t at = 0;
    while (at < text.size()) {
        // The announced length is just an upper bound: for the bytes E4 B8 41 it is 3, but 41 is
        // no continuation byte, so the pieces are E4 B8 and 41. Each pass takes at least one byte,
        // and the pieces joined give the text back unchanged.
        size_t length = Utf8PieceLength(static_cast<unsigned char>(text[at]));
        // Continuation bytes only; a character cut short keeps what is there.
        size_t end = at + 1;
        while (
            end < text.size() && end < at + length && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        characters.push_back(text.substr(at, end - at));
        at = end;
    }
    return characters;
}

std::vector<int> ChinesePunctuationIds(const std::vector<std::string>& characters)
{
    std::vector<int> ids;
    ids.reserve(characters.size());
    for (const std::string& character : characters) {
        const auto found = ChinesePunctuationVocabulary.find(character);
        ids.push_back(found == ChinesePunctuationVocabulary.end() ? 0 : found->second);
    }
    return ids;
}

std::vector<int> ChinesePunctuationLabels(const std::vector<int>& ids)
{
    if (ids.empty())
        return {};
    // Label 6 for each id makes the compose functions return the text without marks.
    if (!ModelLoaded())
        return std::vector<int>(ids.size(), kChineseNoMark);
    const std::vector<float> emissions = ChinesePunctuationForward(ids);
    return CrfViterbiDecode(
        emissions.data(), static_cast<int>(ids.size()), kChineseLabels, ChineseTransitions);
}

std::string ComposeChineseText(const std::vector<std::string>& characters, const std::vector<int>& labels)
{
    std::string text;
    for (size_t i = 0; i < characters.size(); ++i) {
        // Characters beyond the end of a short label list count as unmarked.
        const int label = i < labels.size() ? labels[i] : kChineseNoMark;
        if (label == kChineseOpeningMark) {
            text += ChinesePunctuationMarks[kChineseOpeningMark];
            text += characters[i];
        } else {
            text += characters[i];
            // The range test keeps label 6 and values outside the label range from indexing the
            // six marks.
            if (label >= 0 && label < kChineseNoMark)
                text += ChinesePunctuationMarks[static_cast<size_t>(label)];
        }
    }
    return text;
}

std::pair<std::string, std::string> ComposeChineseSplit(
    const std::vector<std::string>& characters, const std::vector<int>& labels)
{
    size_t split = 0; // characters before the split
    // Later hits overwrite earlier ones, so the last label from 0 to 2 wins: labels 6, 0, 6, 2, 6
    // give a split of 4. Labels 3 to 5 do not end a part. The loop stops at the shorter list, so
    // split fits both.
    for (size_t i = 0; i < characters.size() && i < labels.size(); ++i) {
        if (labels[i] >= 0 && labels[i] <= 2)
            split = i + 1;
    }
    const std::vector<std::string> head(characters.begin(), characters.begin() + static_cast<long>(split));
    const std::vector<std::string> tail(characters.begin() + static_cast<long>(split), characters.end());
    const std::vector<int> headLabels(
        labels.begin(), labels.begin() + static_cast<long>(std::min(split, labels.size())));
    const std::vector<int> tailLabels(
        labels.begin() + static_cast<long>(std::min(split, labels.size())), labels.end());
    return {ComposeChineseText(head, headLabels), ComposeChineseText(tail, tailLabels)};
}

std::pair<std::string, std::string> PunctuateChinese(const std::string& text)
{
    if (text.empty())
        return {};
    const std::vector<std::string> characters = SplitChineseCharacters(text);
    std::vector<std::string> padded = characters;
    // Gives the backward LSTM and the convolutions rows beyond the last real character, so that it
    // is not scored as the end of the input.
    padded.insert(padded.end(), 2, kPaddingCharacter);
    std::vector<int> labels = ChinesePunctuationLabels(ChinesePunctuationIds(padded));
    // Cuts off the two padding labels. The unpadded characters are composed, so the padding does
    // not show up in the result.
    labels.resize(characters.size());
    return ComposeChineseSplit(characters, labels);
}

std::string PunctuateChineseWhole(const std::string& text)
{
    if (text.empty())
        return text;
    const std::vector<std::string> characters = SplitChineseCharacters(text);
    // Without padding, labels and characters match one to one and nothing needs trimming.
    return ComposeChineseText(characters, ChinesePunctuationLabels(ChinesePunctuationIds(characters)));
}
