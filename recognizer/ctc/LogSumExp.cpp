/*
 * Adds two probabilities held as logs, factoring out the larger so that exp sees nothing above 0
 * and cannot overflow.
 */
#include "ctc/LogSumExp.h"

#include <cmath>

float LogSumExp(float a, float b)
{
    if (a <= kLogZero)
        return b;
    if (b <= kLogZero)
        return a;
    const float m = a > b ? a : b;
    const float ea = std::exp(a - m);
    const float eb = std::exp(b - m);
    const float sum = ea + eb;
    return m + std::log(sum);
}
