/*
 * Turns one row of class posteriors into the log scores of the decoder's columns.
 */
#include "engine/EngineResources.h"
#include "engine/RecurrentStages.h"

#include <cmath>

namespace offline_asr {

KoreanScoreRow KoreanScores(const std::vector<float>& posteriors)
{
    constexpr float kFloor = 1e-5f;
    KoreanScoreRow row{};
    for (std::size_t j = 0; j < row.size(); ++j) {
        const int k = kKoreanClassMap[j];
        const float p = k >= 0 && std::size_t(k) < posteriors.size() ? posteriors[std::size_t(k)] : 0.0f;
        // The floor keeps the logarithm finite: p = 0 gives about -11.5, the same as a column
        // without a class.
        row[j] = k < 0 ? std::log(kFloor) : std::log(p + kFloor);
    }
    return row;
}

} // namespace offline_asr
