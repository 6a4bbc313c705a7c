#pragma once

// The one inner product of every network kernel: each output is a dot
// product of an input row with a contiguous weight row, accumulated in single
// precision over eight lanes (element i goes to lane i mod 8), the lanes
// summed in a fixed tree and the remaining n mod 8 products added after, in
// order. Every (row, output) pair takes exactly this sequence wherever it sits
// in a blocked computation, so results do not depend on how many rows a call
// gets. AVX2 with FMA is used when the processor has it.

enum class BiasMode {
    None,  // the dot product alone
    Last,  // bias + (dot product), the sum formed first
    First, // the running sum starts at the bias
};

// out[t * outStride + j] = dot(in + t * inStride, weights + j * width, width)
// combined with bias[j] per `mode`, for t < rows and j < outputs.
void RowProducts(const float* in, int rows, int inStride, int width, const float* weights, int outputs,
    const float* bias, BiasMode mode, float* out, int outStride);

namespace row_products_detail {
// The two implementations behind RowProducts, exposed for tests.
void Generic(const float* in, int rows, int inStride, int width, const float* weights, int outputs,
    const float* bias, BiasMode mode, float* out, int outStride);
void Avx2(const float* in, int rows, int inStride, int width, const float* weights, int outputs,
    const float* bias, BiasMode mode, float* out, int outStride);
bool HaveAvx2();
} // namespace row_products_detail
