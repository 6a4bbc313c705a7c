/*
 * Computes the forward steps of a network on float arrays owned by the caller. The dense,
 * projection and convolution kernels only arrange their input and hand it to RowProducts, choosing
 * through its arguments the distance between input rows, the length of each product and where the
 * bias enters the sum. The rest work on the values directly. Apart from the OpenMP thread setting
 * nothing is kept between calls, so layers are chained by passing one output array as the next
 * input.
 */
#include "nnet/Kernels.h"

#include "nnet/RowProducts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef PARLANE_HAVE_OPENMP
#include <omp.h>
#endif

void SetKernelThreadCount(int threads)
{
#ifdef PARLANE_HAVE_OPENMP
    omp_set_num_threads(threads);
#else
    (void)threads;
#endif
}

float DotProduct(const float* a, const float* b, int n)
{
    // The scalar is treated as a 1 x 1 output matrix, so a single product goes through the same
    // routine as a whole layer.
    float out = 0.0f;
    RowProducts(a, 1, n, n, b, 1, nullptr, BiasMode::None, &out, 1);
    return out;
}

void ProjectRows(const float* in, int rows, int inputs, int outputs, float* out, const float* weights)
{
    RowProducts(in, rows, inputs, inputs, weights, outputs, nullptr, BiasMode::None, out, outputs);
}

void DenseLayer(
    const float* in, int rows, int inputs, int outputs, float* out, const float* weights, const float* bias)
{
    // The value is not restored afterwards: in a build with OpenMP the calling thread's setting
    // stays at 3 until it is set again.
    SetKernelThreadCount(3);
    RowProducts(in, rows, inputs, inputs, weights, outputs, bias, BiasMode::Last, out, outputs);
}

void DenseLayerBiasFirst(
    const float* in, int rows, int inputs, int outputs, float* out, const float* weights, const float* bias)
{
    RowProducts(in, rows, inputs, inputs, weights, outputs, bias, BiasMode::First, out, outputs);
}

void TemporalConvolution(int width, const float* in, int rows, int inputs, int outputs, float* out,
    const float* weights, const float* bias)
{
    if (width <= 1) {
        DenseLayerBiasFirst(in, rows, inputs, outputs, out, weights, bias);
        return;
    }
    // A negative row count would become a huge size in the buffer allocation below.
    if (rows <= 0)
        return;
    // Splice rows side by side so that each output is one contiguous dot
    // product; rows beyond either end are zero. Width 2 starts at row t,
    // widths 3 and 4 at row t - 1.
    const int before = width == 2 ? 0 : 1;
    const long spliced = static_cast<long>(width) * inputs;
    std::vector<float> buffer(static_cast<std::size_t>(rows) * spliced, 0.0f);
    for (int t = 0; t < rows; ++t)
        for (int w = 0; w < width; ++w) {
            // With width 3 and t = 0 the sources are -1, 0 and 1: row -1 is skipped, so its slot
            // keeps the zeros the buffer was filled with.
            const int source = t - before + w;
            if (source >= 0 && source < rows)
                std::memcpy(buffer.data() + t * spliced + static_cast<long>(w) * inputs,
                    in + static_cast<long>(source) * inputs, sizeof(float) * inputs);
        }
    RowProducts(buffer.data(), rows, static_cast<int>(spliced), static_cast<int>(spliced), weights, outputs,
        bias, BiasMode::First, out, outputs);
}

void ConvTanhLayer(const float* in, int groups, int positions, int dim, int filters, int width, float* out,
    const float* weights, const float* bias)
{
    const int outRows = positions - width + 1;
    // Fewer positions than the filter width leave no full window, so nothing is written.
    if (outRows <= 0)
        return;
    for (int g = 0; g < groups; ++g) {
        // Rows p ... p + width - 1 of a group are already one contiguous run.
        const float* group = in + static_cast<long>(g) * positions * dim;
        float* o = out + static_cast<long>(g) * outRows * filters;
        // Input rows advance by dim but each product covers width * dim values, so the windows
        // overlap. With 5 positions, dim 4 and width 3, three windows of 12 values start at
        // offsets 0, 4 and 8.
        RowProducts(group, outRows, dim, width * dim, weights, filters, bias, BiasMode::First, o, filters);
        for (long i = 0; i < static_cast<long>(outRows) * filters; ++i)
            o[i] = std::tanh(o[i]);
    }
}

void MaxPoolRows(const float* in, int groups, int rowsPerGroup, int dim, float* out)
{
    for (int g = 0; g < groups; ++g) {
        const float* group = in + static_cast<long>(g) * rowsPerGroup * dim;
        float* o = out + static_cast<long>(g) * dim;
        // The first row seeds the maximum, so a group needs at least one row.
        std::memcpy(o, group, sizeof(float) * dim);
        for (int r = 1; r < rowsPerGroup; ++r)
            for (int d = 0; d < dim; ++d)
                if (group[static_cast<long>(r) * dim + d] > o[d])
                    o[d] = group[static_cast<long>(r) * dim + d];
    }
}

void EmbeddingLookup(const int* ids, int count, float* out, int dim, const float* table)
{
    for (int i = 0; i < count; ++i)
        std::memcpy(
            out + static_cast<long>(i) * dim, table + static_cast<long>(ids[i]) * dim, sizeof(float) * dim);
}

void ConcatRows(const std::vector<std::pair<const float*, int>>& inputs, float* out, int rows)
{
    for (int t = 0; t < rows; ++t)
        for (const auto& input : inputs) {
            // The write position runs on across inputs and rows: widths 2 and 3 give packed output
            // rows of 5 values.
            std::memcpy(out, input.first + static_cast<long>(t) * input.second, sizeof(float) * input.second);
            out += input.second;
        }
}

void ReluInPlace(float* values, long count)
{
    // The negated test also catches NaN, which compares false with everything and so becomes 0.
    for (long i = 0; i < count; ++i)
        if (!(values[i] > 0.0f))
            values[i] = 0.0f;
}

void ScaleShiftRows(float* x, int rows, int width, const TensorList& tensors, int k)
{
    const float* scale = tensors[k];
    const float* shift = tensors[k + 1];
    for (int t = 0; t < rows; ++t) {
        float* row = x + static_cast<long>(t) * width;
        for (int i = 0; i < width; ++i)
            row[i] = scale[i] * row[i] + shift[i];
    }
}

void SoftmaxRows(const float* in, int rows, int classes, float* out, const std::atomic<bool>* busy)
{
    for (int t = 0; t < rows; ++t) {
        if (busy && busy->load(std::memory_order_relaxed))
            return;
        const float* row = in + static_cast<long>(t) * classes;
        float* o = out + static_cast<long>(t) * classes;
        // Subtracting the row maximum keeps large scores from overflowing exp: 1000 and 999 become
        // exp(0) = 1 and exp(-1) = 0.368, giving 0.731 and 0.269. The maximum is taken before the
        // first write, so in and out may be the same array.
        float m = -100000.0f;
        for (int c = 0; c < classes; ++c)
            m = std::max(m, row[c]);
        float sum = 0.0f;
        for (int c = 0; c < classes; ++c) {
            o[c] = std::exp(row[c] - m);
            sum += o[c];
        }
        for (int c = 0; c < classes; ++c)
            o[c] = o[c] / sum;
    }
}

int ArgMax(const std::vector<float>& values)
{
    if (values.empty())
        return -1;
    int best = 0;
    for (int i = 1; i < static_cast<int>(values.size()); ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}
