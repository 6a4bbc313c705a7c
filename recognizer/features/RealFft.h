#pragma once

#include <complex>
#include <memory>
#include <vector>

template <typename T> class kissfft;

// Real forward FFT of a power-of-two length N through a complex FFT of N/2
// points. The output is packed in N doubles: Re X0, Re X(N/2), Re X1, Im X1,
// ..., Re X(N/2-1), Im X(N/2-1).
class RealFft
{
public:
    // N must be a power of two of at least 2 (std::invalid_argument otherwise).
    explicit RealFft(int n);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int Size() const { return m_n; }

    // Transforms the N samples of `input` into `packed` (N doubles; may not
    // overlap `input`).
    void Compute(const double* input, double* packed) const;

private:
    int m_n;
    std::unique_ptr<kissfft<double>> m_fft;
};
