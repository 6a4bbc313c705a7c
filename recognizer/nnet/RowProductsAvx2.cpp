// Compiled with AVX2 and FMA enabled; called only when the processor has
// both. Uses nothing but intrinsics and plain loops, so that no shared inline
// function is emitted here with those instructions.

#include "nnet/RowProducts.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace row_products_detail {

namespace {

inline float Reduce(__m256 a)
{
    const __m128 halves = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    const __m128 pairs = _mm_add_ps(halves, _mm_movehl_ps(halves, halves));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

template <int R, int C>
inline void Block(const float *in, int inStride, int width, const float *weights, const float *bias,
                  BiasMode mode, float *out, int outStride)
{
    __m256 acc[R][C];
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            acc[r][c] = mode == BiasMode::First ? _mm256_set_ps(0, 0, 0, 0, 0, 0, 0, bias[c]) : _mm256_setzero_ps();
    const int full = width & ~7;
    for (int i = 0; i < full; i += 8) {
        __m256 w[C];
        for (int c = 0; c < C; ++c)
            w[c] = _mm256_loadu_ps(weights + static_cast<long>(c) * width + i);
        for (int r = 0; r < R; ++r) {
            const __m256 x = _mm256_loadu_ps(in + static_cast<long>(r) * inStride + i);
            for (int c = 0; c < C; ++c)
                acc[r][c] = _mm256_fmadd_ps(x, w[c], acc[r][c]);
        }
    }
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            float sum = Reduce(acc[r][c]);
            for (int i = full; i < width; ++i)
                sum += in[static_cast<long>(r) * inStride + i] * weights[static_cast<long>(c) * width + i];
            if (mode == BiasMode::Last)
                sum = bias[c] + sum;
            out[static_cast<long>(r) * outStride + c] = sum;
        }
}

template <int C>
inline void Columns(const float *in, int rows, int inStride, int width, const float *w, const float *b,
                    BiasMode mode, float *out, int outStride)
{
    int t = 0;
    for (; t + 2 <= rows; t += 2)
        Block<2, C>(in + static_cast<long>(t) * inStride, inStride, width, w, b, mode,
                    out + static_cast<long>(t) * outStride, outStride);
    if (t < rows)
        Block<1, C>(in + static_cast<long>(t) * inStride, inStride, width, w, b, mode,
                    out + static_cast<long>(t) * outStride, outStride);
}

} // namespace

void Avx2(const float *in, int rows, int inStride, int width, const float *weights, int outputs,
          const float *bias, BiasMode mode, float *out, int outStride)
{
    static const float kNoBias[4] = {0, 0, 0, 0};
    int j = 0;
    for (; j + 4 <= outputs; j += 4)
        Columns<4>(in, rows, inStride, width, weights + static_cast<long>(j) * width,
                   mode == BiasMode::None ? kNoBias : bias + j, mode, out + j, outStride);
    for (; j < outputs; ++j)
        Columns<1>(in, rows, inStride, width, weights + static_cast<long>(j) * width,
                   mode == BiasMode::None ? kNoBias : bias + j, mode, out + j, outStride);
}

bool HaveAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

} // namespace row_products_detail

#else

namespace row_products_detail {

void Avx2(const float *in, int rows, int inStride, int width, const float *weights, int outputs,
          const float *bias, BiasMode mode, float *out, int outStride)
{
    Generic(in, rows, inStride, width, weights, outputs, bias, mode, out, outStride);
}

bool HaveAvx2()
{
    return false;
}

} // namespace row_products_detail

#endif
