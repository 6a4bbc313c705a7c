/*
 * Chooses between the AVX2 and the portable row product and implements the portable one.
 * RowProducts drops empty requests and hands the rest to one path, which splits the outputs and
 * rows into small blocks. Each block keeps separate lanes for each row and output pair, so the
 * blocking changes the order of the work but not the order of additions within a result.
 */
#include "nnet/RowProducts.h"

namespace row_products_detail {

namespace {

// One 8-lane accumulator per (row, output): lane k sums the products of the
// elements i with i mod 8 == k.
struct Lanes
{
    float v[8];
};

inline float Reduce(const Lanes& a)
{
    // Same tree as the AVX2 path: halves, then pairs, then the last two.
    const float h0 = a.v[0] + a.v[4], h1 = a.v[1] + a.v[5], h2 = a.v[2] + a.v[6], h3 = a.v[3] + a.v[7];
    // Float addition is not associative, so regrouping these sums can change the last bits of
    // every result.
    const float p0 = h0 + h2, p1 = h1 + h3;
    return p0 + p1;
}

template <int R, int C>
void Block(const float* in, int inStride, int width, const float* weights, const float* bias, BiasMode mode,
    float* out, int outStride)
{
    // Weight rows are packed `width` apart, while input rows are `inStride` apart and may have a
    // gap between them.
    Lanes acc[R][C];
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            for (float& lane : acc[r][c].v)
                lane = 0.0f;
            // The bias goes into lane 0 alone, so the reduction counts it once.
            if (mode == BiasMode::First)
                acc[r][c].v[0] = bias[c];
        }
    // Width rounded down to a multiple of 8: 20 gives 16, leaving elements 16 to 19 for the tail
    // loop. Below 8 it is 0 and the tail does all the work.
    const int full = width & ~7;
    for (int i = 0; i < full; i += 8)
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c)
                for (int k = 0; k < 8; ++k)
                    acc[r][c].v[k] += in[r * inStride + i + k] * weights[c * width + i + k];
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            float sum = Reduce(acc[r][c]);
            for (int i = full; i < width; ++i)
                sum += in[r * inStride + i] * weights[c * width + i];
            if (mode == BiasMode::Last)
                sum = bias[c] + sum;
            out[r * outStride + c] = sum;
        }
}

} // namespace

void Generic(const float* in, int rows, int inStride, int width, const float* weights, int outputs,
    const float* bias, BiasMode mode, float* out, int outStride)
{
    // Stands in for the bias in BiasMode::None, so `bias` may be null there and no offset is
    // formed from it.
    static const float kNoBias[4] = {0, 0, 0, 0};
    for (int j = 0; j < outputs; j += 4) {
        // The last group may be smaller: 10 outputs are taken as 4, 4 and 2.
        const int c = outputs - j < 4 ? outputs - j : 4;
        const float* b = mode == BiasMode::None ? kNoBias : bias + j;
        const float* w = weights + static_cast<long>(j) * width;
        for (int t = 0; t < rows; t += 2) {
            const float* x = in + static_cast<long>(t) * inStride;
            float* o = out + static_cast<long>(t) * outStride + j;
            // Rows go in pairs with a single one left when the count is odd: 5 rows give pairs at
            // 0 and 2 and a single row at 4.
            const bool pair = rows - t >= 2;
            for (int cc = 0; cc < c; ++cc) {
                if (pair)
                    Block<2, 1>(x, inStride, width, w + static_cast<long>(cc) * width, b + cc, mode, o + cc,
                        outStride);
                else
                    Block<1, 1>(x, inStride, width, w + static_cast<long>(cc) * width, b + cc, mode, o + cc,
                        outStride);
            }
        }
    }
}

} // namespace row_products_detail

namespace {

bool UseAvx2()
{
    // The processor is queried on the first call and the answer kept; C++ makes the initialisation
    // of a local static thread-safe.
    static const bool use = row_products_detail::HaveAvx2();
    return use;
}

} // namespace

void RowProducts(const float* in, int rows, int inStride, int width, const float* weights, int outputs,
    const float* bias, BiasMode mode, float* out, int outStride)
{
    if (rows <= 0 || outputs <= 0)
        return;
    if (UseAvx2())
        row_products_detail::Avx2(in, rows, inStride, width, weights, outputs, bias, mode, out, outStride);
    else
        row_products_detail::Generic(in, rows, inStride, width, weights, outputs, bias, mode, out, outStride);
}
