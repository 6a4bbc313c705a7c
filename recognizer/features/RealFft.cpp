#include "features/RealFft.h"

#include <kissfft/kissfft.hh>

#include <stdexcept>
#include <string>

RealFft::RealFft(int n)
    : m_n(n)
{
    if (n < 2 || (n & (n - 1)) != 0)
        throw std::invalid_argument("RealFft: size is not a power of two: " + std::to_string(n));
    m_fft = std::make_unique<kissfft<double>>(static_cast<std::size_t>(n / 2), false);
}

RealFft::~RealFft() = default;

void RealFft::Compute(const double* input, double* packed) const
{
    // std::complex<double> is layout-compatible with double[2]; kissfft's
    // real transform already packs X(N/2) into the imaginary part of bin 0.
    m_fft->transform_real(input, reinterpret_cast<std::complex<double>*>(packed));
}
