#pragma once

#include <cstdint>

// The 15-bit linear congruential generator whose draws the MFCC dither is
// designed around (maximum 32767). It is private to each user: the C
// library's rand() may have a much larger range, which would push the
// dither's logarithm argument above 1 and make features NaN.
class DitherGenerator
{
public:
    explicit DitherGenerator(std::uint32_t seed = 1)
        : m_state(seed)
    {
    }

    void Seed(std::uint32_t seed) { m_state = seed; }

    // Next draw, 0 ... 32767.
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFF);
    }

    // Gaussian noise of standard deviation 1 from two successive draws.
    double NextGaussian();

private:
    std::uint32_t m_state;
};
