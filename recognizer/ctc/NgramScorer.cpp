/*
 * Connects the n-gram model to the trie search. The constructor loads the model, collecting its
 * words on the way, and then indexes the acoustic tokens. To score a node, MakeNgram reads the
 * latest words off the trie, padded at the start of a sentence, and LogCondProb rates the last of
 * them given the others.
 */
#include "ctc/NgramScorer.h"

#include "ctc/EnumerateVocab.h"
#include "ctc/PrefixTreeNode.h"
#include "ctc/ResultText.h"
#include "ctc/SentenceMarkers.h"

#include <algorithm>

namespace {

// Collects the model's words in index order while it loads.
class RetriveStrEnumerateVocab : public EnumerateVocab
{
public:
    void Add(uint32_t, const std::string& word) override { vocabulary.push_back(word); }

    std::vector<std::string> vocabulary;
};

} // namespace

NgramScorer::NgramScorer(
    float alpha, float beta, const std::string& modelPath, const std::vector<std::string>& tokens)
    : alpha(alpha)
    , beta(beta)
{
    LoadModel(modelPath);
    SetTokenList(tokens);
}

NgramScorer::~NgramScorer() = default;

void NgramScorer::LoadModel(const std::string& path)
{
    RetriveStrEnumerateVocab collector;
    model = std::make_unique<NgramModel>(path, &collector);
    order = model->Order();
    model_vocabulary = std::move(collector.vocabulary);
    // Scoring is one word per trie level whatever the model's words are:
    // multi-character words only ever confirm it.
    for (const std::string& word : model_vocabulary) {
        if (word != kUnknownWord && word != kSentenceStart && word != kSentenceEnd && Utf8CharCount(word) > 1)
            single_token_mode = true;
    }
}

void NgramScorer::SetTokenList(const std::vector<std::string>& tokens)
{
    acoustic_tokens = tokens;
    token_index.clear();
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Numbers start at 1 here, while space_index keeps the plain position. A token listed
        // twice keeps its last number.
        token_index[tokens[i]] = static_cast<int32_t>(i + 1);
        if (tokens[i] == " ")
            space_index = static_cast<int32_t>(i);
    }
}

std::vector<std::string> NgramScorer::MakeNgram(PrefixTreeNode* node) const
{
    std::vector<std::string> words;
    PrefixTreeNode* current = node;
    for (unsigned i = 0; i < order; ++i) {
        std::vector<std::string> word;
        PrefixTreeNode* parent = current->CollectPath(&word, std::string(), 1);
        words.insert(words.end(), word.begin(), word.end());
        if (parent->IsRoot()) {
            // Words are gathered newest first, so the padding goes at the end and the reversal
            // below puts it in front: with order 3, a lone "a" becomes two start markers and "a".
            words.insert(words.end(), order - i - 1, kSentenceStart);
            break;
        }
        current = parent;
    }
    std::reverse(words.begin(), words.end());
    return words;
}

float NgramScorer::LogCondProb(const std::vector<std::string>& words) const
{
    if (words.empty() || !model)
        return kUnknownLogProb;
    NgramModel::State state = model->NullContextState();
    float logProb = kUnknownLogProb;
    for (const std::string& word : words) {
        const uint32_t index = model->Index(word);
        // Index 0 is the unknown word, so one word missing from the model, even in the context or
        // the padding, gives the whole n-gram the flat score.
        if (index == 0)
            return kUnknownLogProb;
        NgramModel::State next;
        // Each round overwrites logProb; the earlier words serve only to build the context for the
        // last one.
        logProb = model->BaseScore(state, index, &next);
        state = next;
    }
    return logProb;
}
