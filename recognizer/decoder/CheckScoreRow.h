#pragma once

#include <cstddef>
#include <cstdint>

// Both decoders refuse a frame whose scores hold NaN or an infinity: such a
// score poisons every cost after it, so that one decoder would keep the text
// found before it and the other lose its traceback. The error names the
// frame (counted from the start of the utterance) and the score's index.
void CheckScoreRow(const double* scores, std::size_t count, int64_t frame, const char* function);
void CheckScoreRow(const float* scores, std::size_t count, int64_t frame, const char* function);
