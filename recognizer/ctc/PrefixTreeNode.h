#pragma once

#include "ctc/LogSumExp.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// One node of the CTC search's prefix trie: the word sequence on the path from
// the root to it, with the CTC probabilities of that prefix (natural logs).
// A node owns its children; the root of one search is that search's local
// object and takes the whole trie with it. Only the root has an empty token.
class PrefixTreeNode
{
public:
    PrefixTreeNode() = default;
    PrefixTreeNode(std::string token, PrefixTreeNode* parent);
    // Frees the whole subtree without recursion: paths grow one word per
    // frame and can be long.
    ~PrefixTreeNode();

    PrefixTreeNode(const PrefixTreeNode&) = delete;
    PrefixTreeNode& operator=(const PrefixTreeNode&) = delete;

    // The child for word, created (appended) when missing. A dead child is
    // revived with its four probabilities, not its score, back at log zero.
    // Never null.
    PrefixTreeNode* GetOrAddChild(const std::string& word);

    // Walks towards the root appending each node's token to words until a
    // node whose token is stopWord or empty, or until words holds maxCount
    // entries; then reverses words and returns the node it stopped at. With
    // the defaults it collects the whole path root-first and returns the root.
    PrefixTreeNode* CollectPath(std::vector<std::string>* words, const std::string& stopWord = std::string(),
        size_t maxCount = size_t(-1));

    // For every live node, parent before children, children in creation
    // order: the accumulated values become the previous-frame values, the
    // accumulators go back to log zero, the score becomes the sum of the two,
    // and the node is appended to hypotheses. Dead nodes are skipped but
    // their children are visited.
    void RollScoresAndCollect(std::vector<PrefixTreeNode*>* hypotheses);

    // Marks the node dead. A childless node is then deleted (the pointer is
    // invalid afterwards), and so, in turn, is each dead ancestor it leaves
    // childless. The root (the node without a parent) is never deleted: it
    // belongs to whoever made it.
    void Remove();

    bool IsRoot() const { return token.empty(); }

    float log_blank_prev = kLogZero;
    float log_nonblank_prev = kLogZero;
    float log_blank_next = kLogZero;
    float log_nonblank_next = kLogZero;
    float score = kLogZero;
    std::string token;
    PrefixTreeNode* parent = nullptr;
    std::vector<std::pair<std::string, std::unique_ptr<PrefixTreeNode>>> children;
    bool alive = true;

private:
    void ResetProbabilities();
    // Erases (and so deletes) the entry that owns child.
    void DeleteChild(const PrefixTreeNode* child);
};
