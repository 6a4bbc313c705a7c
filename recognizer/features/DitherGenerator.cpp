/*
 * Makes Gaussian noise by the Box-Muller transform; adding 1 keeps the logarithm's argument above
 * 0.
 */
#include "features/DitherGenerator.h"

#include <cmath>

double DitherGenerator::NextGaussian()
{
    const int r1 = Next();
    const int r2 = Next();
    const double pi = 3.14159265358979323846;
    return std::cos(2.0 * pi * (r2 + 1) / 32769.0) * std::sqrt(-2.0 * std::log((r1 + 1) / 32769.0));
}
