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
    // Adds lanes 4 to 7 onto lanes 0 to 3, giving the sums 0+4, 1+5, 2+6 and 3+7. The next step
    // adds the upper two onto the lower two, and the last adds the remaining pair. The order has
    // to match Reduce in RowProducts.cpp.
    const __m128 halves = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    const __m128 pairs = _mm_add_ps(halves, _mm_movehl_ps(halves, halves));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

inline __m256 Start(BiasMode mode, const float* bias, int c)
{
    // _mm256_set_ps takes the highest lane first, so the last argument puts the bias in lane 0,
    // the lane the portable path uses.
    return mode == BiasMode::First ? _mm256_set_ps(0, 0, 0, 0, 0, 0, 0, bias[c]) : _mm256_setzero_ps();
}

// Reduces a lane accumulator, adds the tail products in order and the bias
// when it comes last.
inline float Finish(
    __m256 acc, const float* x, const float* w, int full, int width, BiasMode mode, const float* bias, int c)
{
    float sum = Reduce(acc);
    // The tail is added after the reduction, one product at a time. With a width below 8 `full` is
    // 0 and the sum starts from the untouched accumulator, which already holds the bias in
    // BiasMode::First.
    for (int i = full; i < width; ++i)
        sum += x[i] * w[i];
    if (mode == BiasMode::Last)
        sum = bias[c] + sum;
    return sum;
}

// R rows (1 to 3) against C outputs (1 or 4); accumulators in named
// registers so that the compiler keeps them out of memory. Three rows share
// every weight load, which matters where a chunk has few rows and the
// weights come from main memory.
template <int R, int C>
inline void Block(const float* in, int inStride, int width, const float* weights, const float* bias,
    BiasMode mode, float* out, int outStride)
{
    // Other shapes would compile but give wrong results: with C == 2, for example, the second
    // output would reuse the weights of the first.
    static_assert(R >= 1 && R <= 3 && (C == 1 || C == 4), "block shape");
    const float* x0 = in;
    // Rows and weight rows that the shape does not use point at the first one, so no pointer is
    // formed past the caller's data. The 2L and 3L factors make the products long before they can
    // overflow an int.
    const float* x1 = in + (R >= 2 ? inStride : 0);
    const float* x2 = in + (R >= 3 ? 2L * inStride : 0);
    const float* w0 = weights;
    const float* w1 = weights + (C == 4 ? width : 0);
    const float* w2 = weights + (C == 4 ? 2L * width : 0);
    const float* w3 = weights + (C == 4 ? 3L * width : 0);
    // With C == 1 the index falls back to 0, so nothing beyond bias[0] is read for a single
    // output.
    __m256 a00 = Start(mode, bias, 0), a01 = Start(mode, bias, C == 4 ? 1 : 0),
           a02 = Start(mode, bias, C == 4 ? 2 : 0), a03 = Start(mode, bias, C == 4 ? 3 : 0);
    // The bias belongs to the output, not to the row, so all rows begin with the same four values.
    __m256 a10 = a00, a11 = a01, a12 = a02, a13 = a03;
    __m256 a20 = a00, a21 = a01, a22 = a02, a23 = a03;
    const int full = width & ~7;
    for (int i = 0; i < full; i += 8) {
        // Unaligned loads, so neither the weights nor the rows need 32-byte alignment.
        const __m256 v0 = _mm256_loadu_ps(w0 + i);
        // The tests on C and R are template constants, so each instantiation needs just its own
        // branch and no decision per step.
        if (C == 4) {
            const __m256 v1 = _mm256_loadu_ps(w1 + i), v2 = _mm256_loadu_ps(w2 + i),
                         v3 = _mm256_loadu_ps(w3 + i);
            const __m256 x = _mm256_loadu_ps(x0 + i);
            // A fused multiply-add rounds once, where a separate multiplication and addition round
            // twice, so the last bits can differ from the portable path.
            a00 = _mm256_fmadd_ps(x, v0, a00);
            a01 = _mm256_fmadd_ps(x, v1, a01);
            a02 = _mm256_fmadd_ps(x, v2, a02);
            a03 = _mm256_fmadd_ps(x, v3, a03);
            if (R >= 2) {
                const __m256 y = _mm256_loadu_ps(x1 + i);
                a10 = _mm256_fmadd_ps(y, v0, a10);
                a11 = _mm256_fmadd_ps(y, v1, a11);
                a12 = _mm256_fmadd_ps(y, v2, a12);
                a13 = _mm256_fmadd_ps(y, v3, a13);
            }
            if (R >= 3) {
                const __m256 z = _mm256_loadu_ps(x2 + i);
                a20 = _mm256_fmadd_ps(z, v0, a20);
                a21 = _mm256_fmadd_ps(z, v1, a21);
                a22 = _mm256_fmadd_ps(z, v2, a22);
                a23 = _mm256_fmadd_ps(z, v3, a23);
            }
        } else {
            a00 = _mm256_fmadd_ps(_mm256_loadu_ps(x0 + i), v0, a00);
            if (R >= 2)
                a10 = _mm256_fmadd_ps(_mm256_loadu_ps(x1 + i), v0, a10);
            if (R >= 3)
                a20 = _mm256_fmadd_ps(_mm256_loadu_ps(x2 + i), v0, a20);
        }
    }
    // Accumulators of unused rows and outputs are stored here too, but the loops below stop at R
    // and C and never write them out.
    const __m256 acc[3][4] = {{a00, a01, a02, a03}, {a10, a11, a12, a13}, {a20, a21, a22, a23}};
    const float* xs[3] = {x0, x1, x2};
    const float* ws[4] = {w0, w1, w2, w3};
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            out[static_cast<long>(r) * outStride + c] =
                Finish(acc[r][c], xs[r], ws[c], full, width, mode, bias, c);
}

template <int C>
inline void Columns(const float* in, int rows, int inStride, int width, const float* w, const float* b,
    BiasMode mode, float* out, int outStride)
{
    int t = 0;
    // Takes three rows at a time and leaves at most two: 8 rows run as blocks at 0 and 3 and a
    // pair at 6, and 7 rows end with a single row at 6.
    for (; t + 3 <= rows; t += 3)
        Block<3, C>(in + static_cast<long>(t) * inStride, inStride, width, w, b, mode,
            out + static_cast<long>(t) * outStride, outStride);
    if (rows - t == 2)
        Block<2, C>(in + static_cast<long>(t) * inStride, inStride, width, w, b, mode,
            out + static_cast<long>(t) * outStride, outStride);
    else if (rows - t == 1)
        Block<1, C>(in + static_cast<long>(t) * inStride, inStride, width, w, b, mode,
            out + static_cast<long>(t) * outStride, outStride);
}

} // namespace

void Avx2(const float* in, int rows, int inStride, int width, const float* weights, int outputs,
    const float* bias, BiasMode mode, float* out, int outStride)
{
    // Stands in for the bias in BiasMode::None, where a null `bias` must not be offset by j.
    static const float kNoBias[4] = {0, 0, 0, 0};
    int j = 0;
    // Groups of four outputs first, then singles: 10 outputs run as groups at 0 and 4 and singles
    // at 8 and 9. An output gets the same sequence of operations in either kind of block.
    for (; j + 4 <= outputs; j += 4)
        Columns<4>(in, rows, inStride, width, weights + static_cast<long>(j) * width,
            mode == BiasMode::None ? kNoBias : bias + j, mode, out + j, outStride);
    for (; j < outputs; ++j)
        Columns<1>(in, rows, inStride, width, weights + static_cast<long>(j) * width,
            mode == BiasMode::None ? kNoBias : bias + j, mode, out + j, outStride);
}

bool HaveAvx2()
{
    // Fills in the processor data that __builtin_cpu_supports reads, which matters if this runs
    // very early in program start.
    __builtin_cpu_init();
    // AVX2 and FMA are separate processor features and Block uses both, so one alone is not
    // enough.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

} // namespace row_products_detail

#else

namespace row_products_detail {

void Avx2(const float* in, int rows, int inStride, int width, const float* weights, int outputs,
    const float* bias, BiasMode mode, float* out, int outStride)
{
    // On other processors the function still exists, so callers link unchanged and get the
    // portable result.
    Generic(in, rows, inStride, width, weights, outputs, bias, mode, out, outStride);
}

bool HaveAvx2()
{
    // Makes RowProducts take the portable path directly.
    return false;
}

} // namespace row_products_detail

#endif
