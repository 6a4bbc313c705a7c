/*
 * Loads a back-off n-gram model from ARPA text and scores words against it. Read runs once, from
 * the constructor: it turns away binary files, takes the counts, then reads the sections in
 * ascending order, because the unigrams hand out the word numbers by which longer n-grams are
 * keyed. Each order has its own hash table of log probabilities and back-off weights. BaseScore
 * tries ever shorter contexts through Find and leaves the state for the next word; neither changes
 * the model.
 */
#include "ctc/NgramModel.h"

#include "ctc/EnumerateVocab.h"
#include "ctc/SentenceMarkers.h"

#include "base/Logging.h"
#include "base/ModelFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kFunction = "NgramModel::NgramModel";
// What a model without "<unk>" gives the unknown word.
constexpr float kMissingUnknownLogProb = -100.0f;
// Binary model files of the usual n-gram toolkits open with this text.
constexpr const char kBinaryMagic[] = "mmap lm ";

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        if (at > start)
            fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

bool ParseFloat(const std::string& text, float* value)
{
    char* end = nullptr;
    *value = std::strtof(text.c_str(), &end);
    // The end must meet the full size, so trailing characters and an embedded NUL both fail. An
    // empty text needs its own test, since strtof stops where it began and the end would match.
    return !text.empty() && end == text.c_str() + text.size();
}

bool ParseCount(std::string text, size_t* value)
{
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    // Digits only, since strtoull would also take a sign; the limit of twelve digits keeps it from
    // overflowing.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
        return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// Reads lines, dropping trailing blanks and carriage returns.
class LineReader
{
public:
    explicit LineReader(ModelFile& file)
        : m_file(file)
    {
    }
    bool Next(std::string* line)
    {
        if (!m_file.ReadLine(*line))
            return false;
        while (!line->empty() && (line->back() == '\r' || line->back() == ' ' || line->back() == '\t'))
            line->pop_back();
        return true;
    }
    // The next line that is not blank.
    bool NextFilled(std::string* line)
    {
        while (Next(line)) {
            if (!line->empty())
                return true;
        }
        return false;
    }
    size_t Number() const { return m_file.LineNumber(); }

private:
    ModelFile& m_file;
};

} // namespace

size_t NgramModel::KeyHash::operator()(const Key& key) const
{
    // All slots are mixed in, the unused ones too, just as operator== compares them all. Unused
    // slots must therefore stay 0, or equal n-grams would not meet.
    uint64_t hash = 0x9E3779B97F4A7C15ull;
    for (const uint32_t word : key.words) {
        hash ^= word;
        hash *= 0xFF51AFD7ED558CCDull;
        // Multiplication carries differences only upwards, so the shift brings the high bits back
        // down to the low ones.
        hash ^= hash >> 32;
    }
    return static_cast<size_t>(hash);
}

NgramModel::NgramModel(const std::string& path, EnumerateVocab* vocabulary)
{
    Read(path, vocabulary);
}

void NgramModel::Read(const std::string& path, EnumerateVocab* vocabulary)
{
    ModelFile file(path, kMaxLanguageModelBytes);
    std::istream& in = file.Stream();
    char head[sizeof(kBinaryMagic) - 1] = {};
    in.read(head, sizeof head);
    if (in.gcount() == std::streamsize(sizeof head) && std::memcmp(head, kBinaryMagic, sizeof head) == 0)
        EESEN_ERR(kFunction) << "the language model file " << path
                             << " is a binary model; ARPA text is expected";
    // A file shorter than the magic text leaves the stream in a failed state, in which seekg would
    // not move.
    in.clear();
    in.seekg(0);

    LineReader reader(file);
    std::string line;
    // The parsing relies on this not returning: code after a failed check goes on to use the very
    // values that were checked.
    auto fail = [&](const std::string& what) {
        EESEN_ERR(kFunction) << "the language model file " << path << " is not ARPA text: " << what
                             << " at line " << reader.Number();
    };

    if (!reader.NextFilled(&line) || line != "\\data\\") {
        if (line.find('\0') != std::string::npos)
            EESEN_ERR(kFunction) << "the language model file " << path
                                 << " is a binary model; ARPA text is expected";
        fail("no \\data\\ header");
    }

    std::vector<size_t> counts;
    // The loop ends with the first line that is no count still in line; the section loop below
    // takes it as the unigram header.
    while (reader.NextFilled(&line) && line.compare(0, 6, "ngram ") == 0) {
        const size_t equals = line.find('=');
        size_t order = 0;
        size_t count = 0;
        // Orders must run 1, 2, 3 without a gap, as counts is indexed by order - 1.
        if (equals == std::string::npos || !ParseCount(line.substr(6, equals - 6), &order)
            || !ParseCount(line.substr(equals + 1), &count) || order != counts.size() + 1)
            fail("a bad count line");
        // Key and State hold fixed arrays sized by kMaxOrder, so a higher order would write past
        // their ends.
        if (order > kMaxOrder)
            fail("an order above " + std::to_string(kMaxOrder));
        counts.push_back(count);
    }
    if (counts.empty())
        fail("no n-gram counts");
    if (counts[0] == 0)
        fail("no unigrams");
    m_order = static_cast<unsigned>(counts.size());
    m_tables.resize(m_order);

    // "<unk>" is 0 whether or not the file lists it, and where it lists it.
    m_words.push_back(kUnknownWord);
    m_index.emplace(kUnknownWord, 0);
    bool unknownListed = false;

    for (unsigned n = 1; n <= m_order; ++n) {
        // The header of section 1 is already in line, so reading here for n = 1 would skip it.
        if (n > 1 && !reader.NextFilled(&line))
            fail("the file ends early");
        if (line != "\\" + std::to_string(n) + "-grams:")
            fail("no \\" + std::to_string(n) + "-grams: section");
        Table& table = m_tables[n - 1];
        // The counts come from the file: they bound the reading, and room
        // for more n-grams than the file can hold is never made (a line
        // holds at least a number, n words and their separators).
        const size_t fits = static_cast<size_t>(file.Size()) / (2 * (n + 1));
        // A bigram is taken as at least 2 * (2 + 1) = 6 bytes, so a file of 6000 bytes reserves
        // room for at most 1000, whatever count it states.
        table.reserve(std::min(counts[n - 1], fits));
        for (size_t i = 0; i < counts[n - 1]; ++i) {
            if (!reader.NextFilled(&line))
                fail("the file ends early");
            const std::vector<std::string> fields = SplitFields(line);
            Weights weights;
            // An n-gram line is the log probability, n words and an optional back-off weight:
            // three or four fields for a bigram. A missing weight stays at 0.
            if (fields.size() < n + 1 || fields.size() > n + 2 || !ParseFloat(fields[0], &weights.logProb)
                || (fields.size() == n + 2 && !ParseFloat(fields[n + 1], &weights.backoff)))
                fail("a bad " + std::to_string(n) + "-gram");
            Key key;
            for (unsigned w = 0; w < n; ++w) {
                const std::string& word = fields[1 + w];
                if (n == 1) {
                    // The listed <unk> keeps the number 0 it was given beforehand and only
                    // contributes its weights, so it takes no new number.
                    if (word == kUnknownWord) {
                        if (unknownListed)
                            fail("a second <unk>");
                        unknownListed = true;
                        key.words[0] = 0;
                        continue;
                    }
                    // The new number is the size of m_words before the push below, which keeps
                    // m_words and m_index inverse to each other.
                    if (!m_index.emplace(word, static_cast<uint32_t>(m_words.size())).second)
                        fail("a second unigram " + word);
                    key.words[0] = static_cast<uint32_t>(m_words.size());
                    m_words.push_back(word);
                } else {
                    // Index would not do here: it gives 0 for a missing word, which would file the
                    // n-gram under <unk> instead of failing.
                    const auto known = m_index.find(word);
                    if (known == m_index.end())
                        fail("the word " + word + " without a unigram");
                    key.words[w] = known->second;
                }
            }
            if (!table.emplace(key, weights).second)
                fail("a repeated " + std::to_string(n) + "-gram");
        }
        // The default Key is all zeros, which in the unigram table is the word 0, <unk>.
        if (n == 1 && !unknownListed)
            m_tables[0].emplace(Key(), Weights{kMissingUnknownLogProb, 0.0f});
    }
    if (!reader.NextFilled(&line) || line != "\\end\\")
        fail("no \\end\\ after the " + std::to_string(m_order) + "-grams");

    // Words are reported only after the whole file has parsed, so a malformed one reports none.
    if (vocabulary) {
        for (size_t i = 0; i < m_words.size(); ++i)
            vocabulary->Add(static_cast<uint32_t>(i), m_words[i]);
    }
}

uint32_t NgramModel::Index(const std::string& word) const
{
    const auto found = m_index.find(word);
    return found == m_index.end() ? 0 : found->second;
}

const NgramModel::Weights* NgramModel::Find(const uint32_t* words, unsigned length) const
{
    Key key;
    // Slots past length stay 0, as they do for the keys stored by Read. length must lie between 1
    // and m_order, since it selects the table.
    std::copy(words, words + length, key.words.begin());
    const Table& table = m_tables[length - 1];
    const auto found = table.find(key);
    return found == table.end() ? nullptr : &found->second;
}

float NgramModel::BaseScore(const State& in, uint32_t word, State* out) const
{
    if (word >= m_words.size())
        word = 0;
    // The context's tail that can still matter, then the word.
    uint32_t words[kMaxOrder];
    // At most m_order - 1 context words, so that with the new word the n-gram is no longer than
    // the model's order.
    const unsigned context = std::min(in.length, m_order - 1);
    std::copy(in.words.begin() + (in.length - context), in.words.begin() + in.length, words);
    words[context] = word;

    float backoff = 0.0f;
    float logProb = 0.0f;
    // For the context "a b" and the word "c" this tries "a b c", then "b c", then "c", adding the
    // back-off weights of "a b" and "b" on the way. If only "c" is held, at -2.0, and the weights
    // are -0.3 and -0.1, the result is -2.4. Every word number has a unigram, so the last round
    // finds one.
    for (unsigned start = 0; start <= context; ++start) {
        if (const Weights* found = Find(words + start, context - start + 1)) {
            logProb = backoff + found->logProb;
            break;
        }
        // Not held: back off from this context (weight 0 when the model does
        // not hold the context either).
        if (const Weights* history = start < context ? Find(words + start, context - start) : nullptr)
            backoff += history->backoff;
    }

    // The next context is the newest words up to m_order - 1: "a b" followed by "c" leaves "b c"
    // in a trigram model, and a unigram model keeps nothing. in was copied to words first, so out
    // may be the same state.
    const unsigned kept = std::min(context + 1, m_order - 1);
    out->length = kept;
    std::copy(words + (context + 1 - kept), words + context + 1, out->words.begin());
    return logProb;
}
