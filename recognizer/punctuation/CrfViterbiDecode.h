#pragma once

#include <vector>

// The best label sequence of a linear-chain CRF: emissions T x K (row t holds
// the scores of the K labels at step t), transitions K x K (row i, column j:
// the score of going from label i to label j), all added in single precision.
// Ties keep the smaller previous label and, at the end, the smaller label; a
// score not above -99999 never counts as a path, and when no final score is
// above -9999 the last label is 0. T labels; none for T below 1.
std::vector<int> CrfViterbiDecode(const float* emissions, int steps, int labels, const float* transitions);
