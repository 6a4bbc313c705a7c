#pragma once

// Chinese punctuation restoration: a character network (embedding, two
// blocks of row convolutions, a bidirectional LSTM, two dense layers) gives
// every character one of seven labels, decoded with a linear-chain CRF.
//
// The model is process-wide: LoadChinesePunctuationModel points it at the
// caller's weight buffer, which must outlive every use and which a later
// English load overwrites. Loading and punctuating never overlap (the engine
// loads only while no session runs). Until a load has succeeded, text passes
// through unpunctuated.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Values in "capt_model_ch", and the floats the shared punctuation buffer holds.
constexpr std::size_t kChinesePunctuationValues = 6094904;
constexpr std::size_t kPunctuationBufferFloats = kChinesePunctuationValues;
constexpr int kChineseEmbeddingRows = 17970;
constexpr int kChineseLabels = 7;
// The label of a character without a mark.
constexpr int kChineseNoMark = 6;
// The label whose mark goes before its character.
constexpr int kChineseOpeningMark = 3;

// Reads "capt_model_ch" (raw halves) into buffer, which holds capacity floats,
// and adds the pairs of "capt_vocab_ch" (a character, its id; whitespace
// separated) to the vocabulary; folder gets a trailing "/" when it lacks one.
// Reading the vocabulary stops at the first pair that cannot be read; ids
// outside the embedding are skipped. False, with the model unusable, when the
// weights cannot be read. A vocabulary that is there but cannot be opened
// or read (see base/ModelFile.h) is an error naming it; a missing one leaves
// the vocabulary empty.
bool LoadChinesePunctuationModel(const std::string& folder, float* buffer, std::size_t capacity);

// Characters of a UTF-8 text: a lead byte and its continuation bytes as one
// piece (CJK characters are three bytes), any other byte alone. A character
// cut short by the end of the text is the piece that is left.
std::vector<std::string> SplitChineseCharacters(const std::string& text);

// The characters' embedding ids: 0 for a character the vocabulary lacks.
std::vector<int> ChinesePunctuationIds(const std::vector<std::string>& characters);

// One label per id (0 "，", 1 "。", 2 "？", 3 "《", 4 "》", 5 "、", 6 none).
std::vector<int> ChinesePunctuationLabels(const std::vector<int>& ids);

// The characters with their marks: "《" before a character labelled 3, the
// other marks after their characters.
std::string ComposeChineseText(const std::vector<std::string>& characters, const std::vector<int>& labels);

// Split after the last character that ends a clause or sentence ("，", "。",
// "？"): the composed text up to it and the composed rest. Without such a
// character the first text is empty.
std::pair<std::string, std::string> ComposeChineseSplit(
    const std::vector<std::string>& characters, const std::vector<int>& labels);

// Punctuates a partial text: the model sees two padding characters "】" after
// it. Returns the finished part (through the last "，", "。" or "？") and the
// rest; the empty text gives two empty texts.
std::pair<std::string, std::string> PunctuateChinese(const std::string& text);

// Punctuates a whole text without padding; the empty text comes back as is.
std::string PunctuateChineseWhole(const std::string& text);
