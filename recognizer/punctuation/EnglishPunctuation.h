#pragma once

// English case and punctuation restoration: every word is read as 17
// characters by a character network (embedding, convolutions of widths 1 to
// 6 with max pooling, a dense layer, a bidirectional LSTM, a dense layer) that
// gives it a case label and a punctuation label, each decoded with its own
// linear-chain CRF.
//
// The model is process-wide, like the Chinese one: LoadEnglishPunctuationModel
// points it at the caller's buffer (shared with the Chinese model, which it
// overwrites). Until a load has succeeded, text passes through unchanged.

#include <cstddef>
#include <string>
#include <vector>

// Values in "capt_model_en".
constexpr std::size_t kEnglishPunctuationValues = 1353675;
// Characters per word as the network reads it.
constexpr int kEnglishWordWidth = 17;
// The alphabet of the character embedding; any other byte, and every position
// after a word's end, reads as "/".
inline constexpr const char* kEnglishAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.,?/#";
constexpr int kEnglishPaddingId = 55;

// Zeroes the model's part of buffer (capacity floats) and reads
// "capt_model_en" (raw halves) into it; folder gets a trailing "/" when it
// lacks one. False, with the model unusable, when the weights cannot be read.
bool LoadEnglishPunctuationModel(const std::string& folder, float* buffer, std::size_t capacity);

// The 17 character ids of a word (its bytes through the alphabet, then the
// padding id); only the first 17 bytes count.
std::vector<int> EnglishCharacterIds(const std::string& word);

// Case labels (0 keep, 1 capitalise) and punctuation labels (0 none, 1 ",",
// 2 ".", 3 "?") of the words, in order.
struct EnglishLabels
{
    std::vector<int> cases;
    std::vector<int> marks;
};
EnglishLabels EnglishPunctuationLabels(const std::vector<std::string>& words);

// Each word, capitalised when its case label is 1 and it starts with a
// lowercase ASCII letter, then its mark and one space.
std::string ComposeEnglishText(const std::vector<std::string>& words, const EnglishLabels& labels);

// Restores case and punctuation of a text of words separated by single spaces
// (a run of spaces gives empty words). The result ends with a space. A word
// longer than 17 bytes leaves the whole text unpunctuated: each word preceded
// by one space. The empty text comes back as is.
std::string PunctuateEnglish(const std::string& text);
