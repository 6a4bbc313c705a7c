/*
 * Searches per-frame CTC token probabilities for the likeliest word sequences, keeping its
 * hypotheses as nodes of a prefix trie. Each frame is pruned to its leading tokens, and these
 * update the blank and non-blank "next" scores of the current hypotheses and their children.
 * RollScoresAndCollect then refills the hypothesis list, which is cut back to the beam before the
 * next frame. After the last frame a scorer adds its sentence-end score, and CollectBeamResults
 * turns the nodes into negated scores and text.
 */
#include "ctc/CtcPrefixBeamSearch.h"

#include "ctc/LogSumExp.h"
#include "ctc/NgramScorer.h"
#include "ctc/PrefixTreeNode.h"
#include "ctc/SentenceMarkers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

void CtcSearchOptions::Check() const
{
    if (beam_size == 0)
        throw std::invalid_argument("CTC search: the beam size must be at least 1");
    if (cutoff_count == 0)
        throw std::invalid_argument("CTC search: the cut-off count must be at least 1");
    // Written as a negation so that a NaN is refused too.
    if (!(cutoff_prob > 0.0f))
        throw std::invalid_argument("CTC search: the cut-off probability must be above 0");
}

bool CompareHypotheses(const PrefixTreeNode* a, const PrefixTreeNode* b)
{
    if (a->score != b->score)
        return a->score > b->score;
    return a->token < b->token;
}

bool CompareProbabilityDescending(const std::pair<int32_t, float>& a, const std::pair<int32_t, float>& b)
{
    return a.second > b.second;
}

std::vector<std::pair<int32_t, float>> PruneFrameLogProbs(
    const std::vector<float>& probs, float cutoffProb, uint32_t cutoffCount)
{
    const size_t n = probs.size();
    std::vector<std::pair<int32_t, float>> pairs(n);
    for (size_t i = 0; i < n; ++i)
        pairs[i] = {static_cast<int32_t>(i), probs[i]};

    size_t kept = n;
    if (cutoffProb < 1.0f || cutoffCount < n) {
        // Only the leading pairs that can be kept need their order.
        size_t ordered = std::min<size_t>(cutoffCount, n);
        // The loop below takes a pair before it tests the count, so the first pair must be in
        // order even for a cutoffCount of 0.
        if (cutoffProb < 1.0f && n > 0)
            ordered = std::max<size_t>(ordered, 1);
        std::partial_sort(pairs.begin(), pairs.begin() + ordered, pairs.end(), CompareProbabilityDescending);
        if (cutoffProb < 1.0f) {
            float sum = 0.0f;
            size_t count = 0;
            for (size_t i = 0; i < n; ++i) {
                sum += pairs[i].second;
                ++count;
                // With probabilities 0.6, 0.3, 0.08 and 0.02 and a cutoffProb of 0.95 the sum
                // reaches 0.98 at the third pair, so three are kept; a cutoffCount of 2 would stop
                // one earlier.
                if (sum >= cutoffProb || count >= cutoffCount)
                    break;
            }
            kept = count;
        } else {
            kept = ordered;
        }
    }
    pairs.resize(kept);
    // A zero probability becomes about -87.3, still far above kLogZero, so LogSumExp treats such a
    // token as unlikely and not as impossible.
    for (auto& pair : pairs)
        pair.second = static_cast<float>(std::log(static_cast<double>(pair.second + FLT_MIN)));
    return pairs;
}

std::vector<BeamResult> CollectBeamResults(
    std::vector<PrefixTreeNode*>* hypotheses, const std::vector<std::string>&, uint32_t beamSize)
{
    const size_t count = std::min<size_t>(beamSize, hypotheses->size());
    // Sorts only the leading entries, so when there are more than beamSize hypotheses the caller
    // must already have moved the best ones to the front.
    std::sort(hypotheses->begin(), hypotheses->begin() + count, CompareHypotheses);
    std::vector<BeamResult> results;
    results.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        PrefixTreeNode* node = (*hypotheses)[i];
        std::vector<std::string> words;
        node->CollectPath(&words);
        std::string text;
        for (const std::string& word : words)
            text += word;
        results.emplace_back(-node->score, std::move(text));
    }
    return results;
}

std::vector<BeamResult> CtcPrefixBeamSearch(const std::vector<std::vector<float>>& frames,
    const std::vector<std::string>& tokens, const TokenToWordMap& tokenToWords, uint32_t beamSize,
    float cutoffProb, uint32_t cutoffCount, const NgramScorer* scorer, const std::atomic<bool>* busy)
{
    // Past this point beamSize - 1 cannot wrap around.
    if (beamSize == 0)
        return {};
    // The whole trie hangs off this local root and goes with it.
    PrefixTreeNode root;
    // Log 0 is probability 1: before the first frame the empty prefix is certain and counts as
    // ending in a blank.
    root.log_blank_prev = 0.0f;
    root.score = 0.0f;
    std::vector<PrefixTreeNode*> hypotheses{&root};

    for (const std::vector<float>& frame : frames) {
        if (busy && busy->load(std::memory_order_relaxed))
            return {};

        float minCutoff = kLogZero;
        bool fullBeam = false;
        if (scorer) {
            const size_t m = std::min<size_t>(hypotheses.size(), beamSize);
            std::sort(hypotheses.begin(), hypotheses.begin() + m, CompareHypotheses);
            if (m > 0) {
                const float blank = frame.empty() ? 0.0f : frame[0];
                // The bar is what the worst hypothesis of the beam reaches by taking a blank,
                // lowered by beta to leave room for the word bonus an extension may earn. A worst
                // score of -10 with a blank of 0.5 and a beta of 2.6 gives about -13.3. A blank of
                // 0 gives minus infinity, which cuts nothing.
                minCutoff = hypotheses[m - 1]->score + std::log(blank) - scorer->beta;
            }
            fullBeam = m == beamSize;
        }

        for (const auto& [token, logProb] : PruneFrameLogProbs(frame, cutoffProb, cutoffCount)) {
            if (static_cast<size_t>(token) >= tokens.size())
                continue;
            const std::vector<std::string>* words = nullptr;
            if (token != 0) {
                const auto found = tokenToWords.find(tokens[token]);
                if (found == tokenToWords.end() || found->second.empty())
                    continue;
                words = &found->second;
            }
            for (size_t i = 0; i < hypotheses.size() && i < beamSize; ++i) {
                PrefixTreeNode* prefix = hypotheses[i];
                // The hypotheses were sorted by falling score above, so once one misses the bar
                // the ones after it miss it too, and the loop can end.
                if (fullBeam && logProb + prefix->score < minCutoff)
                    break;
                if (token == 0) {
                    // A blank adds no word, so it only feeds the prefix's own blank-ending score.
                    prefix->log_blank_next = LogSumExp(prefix->log_blank_next, logProb + prefix->score);
                    continue;
                }
                for (const std::string& word : *words) {
                    // The empty word is the root's: no node may carry it.
                    if (word.empty())
                        continue;
                    const bool repeated = word == prefix->token;
                    if (repeated) {
                        // The same word again with no blank between collapses into the one already
                        // there, so the probability stays with this prefix.
                        prefix->log_nonblank_next =
                            LogSumExp(prefix->log_nonblank_next, logProb + prefix->log_nonblank_prev);
                    }
                    PrefixTreeNode* child = prefix->GetOrAddChild(word);
                    // A repeat makes a second copy of the word only if a blank came between: "a",
                    // blank, "a" gives "aa", while "a", "a" stays "a". Without a blank ending the
                    // extension stays at kLogZero.
                    float extension = kLogZero;
                    if (!repeated)
                        extension = logProb + prefix->score;
                    else if (prefix->log_blank_prev > kLogZero)
                        extension = logProb + prefix->log_blank_prev; // a repeat only across a blank
                    if (scorer) {
                        // On an extension still at kLogZero, additions of ordinary size round away
                        // in single precision, so it goes on counting as zero probability.
                        extension = extension + scorer->alpha * scorer->LogCondProb(scorer->MakeNgram(child))
                            + scorer->beta;
                    }
                    child->log_nonblank_next = LogSumExp(child->log_nonblank_next, extension);
                }
            }
        }

        hypotheses.clear();
        root.RollScoresAndCollect(&hypotheses);
        if (hypotheses.size() >= beamSize) {
            // Moves the best beamSize hypotheses to the front but leaves them unsorted, which is
            // why a search with a scorer sorts again at the next frame. The losers must be removed
            // from the trie before resize drops their pointers.
            std::nth_element(
                hypotheses.begin(), hypotheses.begin() + (beamSize - 1), hypotheses.end(), CompareHypotheses);
            for (size_t i = beamSize; i < hypotheses.size(); ++i)
                hypotheses[i]->Remove();
            hypotheses.resize(beamSize);
        }
    }

    const size_t count = std::min<size_t>(beamSize, hypotheses.size());
    if (scorer) {
        for (size_t i = 0; i < count; ++i) {
            PrefixTreeNode* node = hypotheses[i];
            // The empty hypothesis has no last word to build an n-gram from, so it gets no
            // sentence-end score.
            if (node->IsRoot())
                continue;
            std::vector<std::string> ngram = scorer->MakeNgram(node);
            // Dropping the oldest word makes room for the end marker at the same length: with
            // order 3, "a b c" becomes "b c" and the marker.
            ngram.erase(ngram.begin());
            ngram.push_back(kSentenceEnd);
            node->score = node->score + scorer->alpha * scorer->LogCondProb(ngram);
        }
    }
    std::sort(hypotheses.begin(), hypotheses.begin() + count, CompareHypotheses);
    return CollectBeamResults(&hypotheses, tokens, beamSize);
}
