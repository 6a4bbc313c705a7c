#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class EnumerateVocab;

// A back-off n-gram language model read from ARPA text, scored in base-10 log
// probabilities (single precision). Words are numbered in the order of the
// unigram section after "<unk>", which is always 0 (added with log
// probability -100 when the file lacks it); Index gives 0 for any word the
// model does not know. Read-only after loading, so any number of threads may
// score at once.
class NgramModel
{
public:
    static constexpr unsigned kMaxOrder = 6;

    // The words before the next one, oldest first: at most Order() - 1.
    struct State
    {
        std::array<uint32_t, kMaxOrder - 1> words{};
        unsigned length = 0;
    };

    // Reads the ARPA file at path, reporting each word to vocabulary (may be
    // null). Throws std::runtime_error naming the file when it cannot be
    // read, is a binary model, or is not well-formed ARPA text.
    NgramModel(const std::string& path, EnumerateVocab* vocabulary);

    unsigned Order() const { return m_order; }
    // No context at all: not even the sentence start.
    State NullContextState() const { return State(); }
    uint32_t Index(const std::string& word) const;
    size_t VocabularySize() const { return m_words.size(); }

    // log10 P(word | in) by standard back-off: the longest n-gram of the
    // context's tail and word that the model holds, plus the back-off weights
    // of every longer context that was passed over. out gets the context for
    // the next word. word must be below VocabularySize().
    float BaseScore(const State& in, uint32_t word, State* out) const;

private:
    struct Key
    {
        std::array<uint32_t, kMaxOrder> words{};
        bool operator==(const Key& other) const { return words == other.words; }
    };
    struct KeyHash
    {
        size_t operator()(const Key& key) const;
    };
    struct Weights
    {
        float logProb = 0.0f;
        float backoff = 0.0f;
    };
    using Table = std::unordered_map<Key, Weights, KeyHash>;

    void Read(const std::string& path, EnumerateVocab* vocabulary);
    // Weights of the n-gram words[first .. first + length), or null.
    const Weights* Find(const uint32_t* words, unsigned length) const;

    unsigned m_order = 0;
    std::vector<std::string> m_words;
    std::unordered_map<std::string, uint32_t> m_index;
    std::vector<Table> m_tables; // m_tables[n - 1] holds the n-grams
};
