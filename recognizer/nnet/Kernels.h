#pragma once

// Single-precision network kernels over row-major float arrays. A T x D
// matrix is T rows of D contiguous floats; a weight matrix of a layer with I
// inputs and O outputs is O x I (each output's weights contiguous). The
// caller allocates every output. Sums are accumulated in single precision
// (see RowProducts.h for the order).
//
// The kernels marked "busy" read the engine's busy flag (may be null) before
// every frame or row and return at once while it is set, leaving the rest of
// their output unwritten.

#include <atomic>
#include <utility>
#include <vector>

// A model's tensors in file order, each a reference into the loaded buffer.
using TensorList = std::vector<const float*>;

float DotProduct(const float* a, const float* b, int n);

// out[t][j] = DotProduct(in[t], W[j], I); no bias.
void ProjectRows(const float* in, int rows, int inputs, int outputs, float* out, const float* weights);

// out[t][j] = bias[j] + (sum of in[t][k] W[j][k]), the sum formed first.
void DenseLayer(
    const float* in, int rows, int inputs, int outputs, float* out, const float* weights, const float* bias);

// As DenseLayer, but the running sum starts at bias[j].
void DenseLayerBiasFirst(
    const float* in, int rows, int inputs, int outputs, float* out, const float* weights, const float* bias);

// Convolution over rows of width 1 to 4, sums starting at the bias. Width 2
// sees rows t and t + 1 (the last row only itself, against the first I
// weights); width 3 rows t - 1 ... t + 1 and width 4 rows t - 1 ... t + 2,
// with zero rows beyond either end. Weights are O x (width * I).
void TemporalConvolution(int width, const float* in, int rows, int inputs, int outputs, float* out,
    const float* weights, const float* bias);

// For each of `groups` blocks of `positions` rows of width D: output row p
// (p = 0 ... positions - width) = tanh(bias + rows p ... p + width - 1 against
// each filter's weights). Output is groups x (positions - width + 1) x filters.
void ConvTanhLayer(const float* in, int groups, int positions, int dim, int filters, int width, float* out,
    const float* weights, const float* bias);

// Element-wise maximum over the R rows of each group (a later value
// replaces only when strictly larger).
void MaxPoolRows(const float* in, int groups, int rowsPerGroup, int dim, float* out);

// out[i] = table row ids[i].
void EmbeddingLookup(const int* ids, int count, float* out, int dim, const float* table);

// Output row t = row t of each input in order; each input is (data, width).
void ConcatRows(const std::vector<std::pair<const float*, int>>& inputs, float* out, int rows);

// Every value not above 0 becomes 0.
void ReluInPlace(float* values, long count);

// x[t][i] = scale[i] x[t][i] + shift[i], scale = tensors[k], shift = tensors[k + 1].
void ScaleShiftRows(float* x, int rows, int width, const TensorList& tensors, int k);

// Per row: m = max(-100000, row maximum); e = exp(x - m) in single precision;
// out = e / sum(e). Busy.
void SoftmaxRows(const float* in, int rows, int classes, float* out, const std::atomic<bool>* busy = nullptr);

// Index of the first largest element; -1 for an empty vector.
int ArgMax(const std::vector<float>& values);

// Sets the OpenMP runtime's thread count when the runtime is linked. No
// kernel opens a parallel region; this only sets the runtime's value.
void SetKernelThreadCount(int threads);
