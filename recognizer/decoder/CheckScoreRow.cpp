/*
 * Scans a row of scores and raises an error at the first NaN or infinity. Both overloads share one
 * template, which widens the value to double for the message; an empty row passes.
 */
#include "decoder/CheckScoreRow.h"

#include "base/Logging.h"

#include <cmath>

namespace {

template <typename T> void CheckRow(const T* scores, std::size_t count, int64_t frame, const char* function)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(scores[i]))
            EESEN_ERR(function) << "The scores of frame " << frame << " hold " << double(scores[i])
                                << " at index " << i << ", which is no finite number";
    }
}

} // namespace

void CheckScoreRow(const double* scores, std::size_t count, int64_t frame, const char* function)
{
    CheckRow(scores, count, frame, function);
}

void CheckScoreRow(const float* scores, std::size_t count, int64_t frame, const char* function)
{
    CheckRow(scores, count, frame, function);
}
