#pragma once

#include "ctc/TokenToWords.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class NgramScorer;
class PrefixTreeNode;

// The engine's search settings.
struct CtcSearchOptions
{
    uint32_t beam_size = 50;    // hypotheses kept per frame
    float cutoff_prob = 0.99f;  // tokens tried per frame cover this much probability...
    uint32_t cutoff_count = 20; // ...up to this many tokens
    // Throws std::invalid_argument for a zero beam or count, or a
    // probability that is not above 0.
    void Check() const;
};

// The language-model weight and word bonus the engine gives its scorer.
constexpr float kCtcLmAlpha = 1.0f;
constexpr float kCtcLmBeta = 2.6f;

// One search result: the hypothesis's score negated (smaller is better) and
// its words joined without separators.
using BeamResult = std::pair<float, std::string>;

// a before b: higher score first; equal scores by token, byte-wise ascending.
bool CompareHypotheses(const PrefixTreeNode* a, const PrefixTreeNode* b);
bool CompareProbabilityDescending(const std::pair<int32_t, float>& a, const std::pair<int32_t, float>& b);

// The tokens worth trying in one frame, most probable first: as many as it
// takes to reach cutoffProb of the frame's probability, at most cutoffCount
// (at least one of a non-empty frame); with a cutoffProb of 1 or more simply
// the cutoffCount most probable. Each comes with its natural log, kept finite
// for a zero probability by adding the smallest normal float.
std::vector<std::pair<int32_t, float>> PruneFrameLogProbs(
    const std::vector<float>& probs, float cutoffProb, uint32_t cutoffCount);

// CTC prefix beam search over per-frame token probabilities (frames[t][c],
// token 0 the blank), growing hypotheses word by word through tokenToWords.
// With a scorer, every new word adds alpha * its n-gram log10 probability
// plus beta, and finished hypotheses the end-of-sentence score. Returns at most
// beamSize results, best first; one empty-text result for no frames; nothing
// when busy (may be null) is found set at the start of a frame. Token indexes
// beyond tokens and empty candidate words are ignored.
std::vector<BeamResult> CtcPrefixBeamSearch(const std::vector<std::vector<float>>& frames,
    const std::vector<std::string>& tokens, const TokenToWordMap& tokenToWords, uint32_t beamSize,
    float cutoffProb, uint32_t cutoffCount, const NgramScorer* scorer,
    const std::atomic<bool>* busy = nullptr);

inline std::vector<BeamResult> CtcPrefixBeamSearch(const std::vector<std::vector<float>>& frames,
    const std::vector<std::string>& tokens, const TokenToWordMap& tokenToWords,
    const CtcSearchOptions& options, const NgramScorer* scorer, const std::atomic<bool>* busy = nullptr)
{
    return CtcPrefixBeamSearch(frames, tokens, tokenToWords, options.beam_size, options.cutoff_prob,
        options.cutoff_count, scorer, busy);
}

// One result per hypothesis among the first min(beamSize, count), sorted by
// CompareHypotheses (which reorders those entries of hypotheses).
std::vector<BeamResult> CollectBeamResults(
    std::vector<PrefixTreeNode*>* hypotheses, const std::vector<std::string>& tokens, uint32_t beamSize);
