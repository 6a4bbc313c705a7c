#pragma once

#include "ctc/NgramModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class PrefixTreeNode;

// Language-model scores for the CTC prefix beam search: the n-gram ending at
// a trie node and its conditional base-10 log probability. Only read once
// constructed, so searches on several threads may share one.
class NgramScorer
{
public:
    // What LogCondProb gives an n-gram holding a word the model does not know,
    // and an empty n-gram.
    static constexpr float kUnknownLogProb = -1000.0f;

    // Loads the ARPA model at modelPath (throws std::runtime_error naming the
    // file when it cannot) and takes a copy of the acoustic token list.
    NgramScorer(
        float alpha, float beta, const std::string& modelPath, const std::vector<std::string>& tokens);
    ~NgramScorer();

    NgramScorer(const NgramScorer&) = delete;
    NgramScorer& operator=(const NgramScorer&) = delete;

    void LoadModel(const std::string& path);
    void SetTokenList(const std::vector<std::string>& tokens);

    // The last `order` words of the path from the root to node, preceded by
    // as many "<s>" as it lacks. node must not be the root.
    std::vector<std::string> MakeNgram(PrefixTreeNode* node) const;

    // log10 P(last word | the words before it), starting from no context
    // ("<s>" in the n-gram supplies the sentence start). kUnknownLogProb when
    // any word is unknown to the model or the n-gram is empty.
    float LogCondProb(const std::vector<std::string>& words) const;

    float alpha;
    float beta;
    std::unique_ptr<NgramModel> model;
    bool single_token_mode = true;
    unsigned order = 0;
    int32_t space_index = -1;
    std::vector<std::string> acoustic_tokens;
    std::unordered_map<std::string, int32_t> token_index; // token to its position + 1
    std::vector<std::string> model_vocabulary;
};
