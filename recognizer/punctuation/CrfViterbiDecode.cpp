/*
 * Finds the best label path by dynamic programming: a forward pass keeps the best score and its
 * previous label for each step and label, and a backward walk reads the path off.
 */
#include "punctuation/CrfViterbiDecode.h"

#include <cstddef>

namespace {

constexpr float kNoPath = -99999.0f;
constexpr float kFinalFloor = -9999.0f;

} // namespace

std::vector<int> CrfViterbiDecode(const float* emissions, int steps, int labels, const float* transitions)
{
    if (steps < 1 || labels < 1)
        return {};
    const size_t k = static_cast<size_t>(labels);
    std::vector<float> scores(static_cast<size_t>(steps) * k, kNoPath);
    // Stored as floats and truncated back, as the scores are.
    std::vector<float> back(static_cast<size_t>(steps) * k, 0.0f);

    for (size_t j = 0; j < k; ++j)
        scores[j] = emissions[j];
    for (size_t t = 1; t < static_cast<size_t>(steps); ++t) {
        const float* previous = &scores[(t - 1) * k];
        float* current = &scores[t * k];
        const float* emission = emissions + t * k;
        for (size_t i = 0; i < k; ++i) {
            for (size_t j = 0; j < k; ++j) {
                // With emissions (1, 2) and (0, 0), a transition of 3 from label 0 to 1 and the
                // others 0, label 1 at step 1 scores 3 + 1 + 0 = 4 through label 0 and 2 through
                // label 1. The path is 0, 1.
                const float v = transitions[i * k + j] + previous[i] + emission[j];
                if (v > current[j]) {
                    current[j] = v;
                    back[t * k + j] = static_cast<float>(i);
                }
            }
        }
    }

    const float* last = &scores[(static_cast<size_t>(steps) - 1) * k];
    int best = 0;
    float bestScore = kFinalFloor;
    for (size_t j = 0; j < k; ++j) {
        if (last[j] > bestScore) {
            bestScore = last[j];
            best = static_cast<int>(j);
        }
    }

    std::vector<int> path(static_cast<size_t>(steps));
    path.back() = best;
    // Row 0 of back has no predecessor, so the walk ends at t = 1.
    for (size_t t = static_cast<size_t>(steps) - 1; t > 0; --t)
        path[t - 1] = static_cast<int>(back[t * k + static_cast<size_t>(path[t])]);
    return path;
}
