/*
 * Keeps the prefix trie of the beam search up to date from frame to frame. Values gathered in the
 * next-frame accumulators become previous-frame values in RollScoresAndCollect, which also lists
 * the live nodes, and Remove prunes nodes. A dead node that still has children stays as a link, so
 * that longer prefixes keep their path, and GetOrAddChild can revive it.
 */
#include "ctc/PrefixTreeNode.h"

#include <algorithm>

PrefixTreeNode::PrefixTreeNode(std::string token, PrefixTreeNode* parent)
    : token(std::move(token))
    , parent(parent)
{
}

PrefixTreeNode::~PrefixTreeNode()
{
    std::vector<std::unique_ptr<PrefixTreeNode>> pending;
    for (auto& child : children)
        pending.push_back(std::move(child.second));
    children.clear();
    while (!pending.empty()) {
        std::unique_ptr<PrefixTreeNode> node = std::move(pending.back());
        pending.pop_back();
        // The grandchildren are taken out before node is freed, so the destructor that runs for it
        // finds no children and the call depth stays constant.
        for (auto& child : node->children)
            pending.push_back(std::move(child.second));
        node->children.clear();
    }
}

void PrefixTreeNode::ResetProbabilities()
{
    log_blank_prev = kLogZero;
    log_nonblank_prev = kLogZero;
    log_blank_next = kLogZero;
    log_nonblank_next = kLogZero;
}

PrefixTreeNode* PrefixTreeNode::GetOrAddChild(const std::string& word)
{
    for (auto& child : children) {
        if (child.first == word) {
            PrefixTreeNode* node = child.second.get();
            if (!node->alive) {
                node->alive = true;
                node->ResetProbabilities();
            }
            return node;
        }
    }
    children.emplace_back(word, std::make_unique<PrefixTreeNode>(word, this));
    return children.back().second.get();
}

PrefixTreeNode* PrefixTreeNode::CollectPath(
    std::vector<std::string>* words, const std::string& stopWord, size_t maxCount)
{
    PrefixTreeNode* node = this;
    while (node->token != stopWord && !node->token.empty() && words->size() < maxCount && node->parent) {
        words->push_back(node->token);
        node = node->parent;
    }
    // The whole vector is reversed, including entries the caller had put there. For a path a, b, c
    // and maxCount 2, starting empty, c and b are appended, words becomes b, c and the node of a
    // is returned.
    std::reverse(words->begin(), words->end());
    return node;
}

void PrefixTreeNode::RollScoresAndCollect(std::vector<PrefixTreeNode*>* hypotheses)
{
    std::vector<PrefixTreeNode*> pending{this};
    while (!pending.empty()) {
        PrefixTreeNode* node = pending.back();
        pending.pop_back();
        if (node->alive) {
            node->log_blank_prev = node->log_blank_next;
            node->log_nonblank_prev = node->log_nonblank_next;
            node->log_blank_next = kLogZero;
            node->log_nonblank_next = kLogZero;
            node->score = LogSumExp(node->log_blank_prev, node->log_nonblank_prev);
            hypotheses->push_back(node);
        }
        // Pushed last to first because the stack pops from its back, which visits the oldest child
        // first.
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.push_back(child->second.get());
    }
}

void PrefixTreeNode::DeleteChild(const PrefixTreeNode* child)
{
    const auto entry = std::find_if(
        children.begin(), children.end(), [child](const auto& c) { return c.second.get() == child; });
    if (entry != children.end())
        children.erase(entry);
}

void PrefixTreeNode::Remove()
{
    alive = false;
    PrefixTreeNode* node = this;
    while (node->parent && !node->alive && node->children.empty()) {
        // The parent is read first because DeleteChild destroys node; once that has happened to
        // this object, none of its members may be touched.
        PrefixTreeNode* up = node->parent;
        up->DeleteChild(node);
        node = up;
    }
}
