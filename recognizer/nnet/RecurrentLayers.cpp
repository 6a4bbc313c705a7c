/*
 * Steps LSTM and GRU layers through time on top of the shared row products. Input products do not
 * depend on the hidden state, so the LSTM and the forward GRU compute them for all frames in one
 * call, while the backward GRU receives them from its caller. The recurrent product needs the
 * state of the frame before and is formed one frame at a time. The GRU functions poll the busy
 * flag before each frame; the LSTM has no such flag.
 */
#include "nnet/RecurrentLayers.h"

#include "nnet/RowProducts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

inline float Sigmoid(float v)
{
    // The extremes stay finite: when exp(-v) overflows to infinity the result is 0, and when it
    // vanishes the result is 1.
    const float e = std::exp(-v);
    return 1.0f / (e + 1.0f);
}

bool Busy(const std::atomic<bool>* busy)
{
    // A null flag means the work cannot be aborted. Relaxed order is enough because the flag is
    // just a request to stop and guards no other data.
    return busy && busy->load(std::memory_order_relaxed);
}

void LstmLayer(const float* in, int frames, int dim, int width, float* out, const TensorList& tensors, int k,
    bool backward)
{
    if (frames <= 0)
        return;
    const int n = width;
    const float* inputWeights = tensors[k];
    const float* recurrentWeights = tensors[k + 1];
    const float* bias = tensors[k + 2];
    // Input parts of all frames at once, with the bias: bias + W x.
    std::vector<float> gatesIn(static_cast<std::size_t>(frames) * 4 * n);
    // BiasMode::First puts the bias into the running sum before the products; adding it afterwards
    // would round differently.
    RowProducts(in, frames, dim, dim, inputWeights, 4 * n, bias, BiasMode::First, gatesIn.data(), 4 * n);
    std::vector<float> c(n, 0.0f), h(n, 0.0f), recurrent(4 * n);
    for (int step = 0; step < frames; ++step) {
        // With 3 frames the backward pass visits t = 2, 1, 0, and each result still lands in row
        // t.
        const int t = backward ? frames - 1 - step : step;
        ProjectRows(h.data(), 1, n, 4 * n, recurrent.data(), recurrentWeights);
        const float* a = gatesIn.data() + static_cast<long>(t) * 4 * n;
        float* row = out + static_cast<long>(t) * n;
        for (int u = 0; u < n; ++u) {
            const float i = Sigmoid(a[u] + recurrent[u]);
            const float j = std::tanh(a[n + u] + recurrent[n + u]);
            // With all inputs zero the extra 1.0 gives a forget gate of about 0.73 instead of 0.5,
            // so the cell keeps more of its past.
            const float f = Sigmoid(a[2 * n + u] + recurrent[2 * n + u] + 1.0f);
            const float o = Sigmoid(a[3 * n + u] + recurrent[3 * n + u]);
            // The cell is updated first because the output below reads the new c[u].
            c[u] = i * j + f * c[u];
            h[u] = o * std::tanh(c[u]);
            row[u] = h[u];
        }
    }
}

// One GRU step from the input part `x` (3N: r, z, n) and the recurrent
// products `uh` (3N) of the previous state `h`, updated in place.
inline void GruStep(const float* x, const float* uh, float* h, int n)
{
    // The r gate scales the recurrent product, not the state before it, so one product serves all
    // three blocks. A z near 1 keeps the old state: z = 0.75, h = 0.4 and candidate = 0.8 give
    // 0.25 * 0.8 + 0.75 * 0.4 = 0.5. Updating in place is fine because `uh` was computed from the
    // whole old state.
    for (int u = 0; u < n; ++u) {
        const float r = Sigmoid(x[u] + uh[u]);
        const float z = Sigmoid(x[n + u] + uh[n + u]);
        const float candidate = std::tanh(r * uh[2 * n + u] + x[2 * n + u]);
        h[u] = (1.0f - z) * candidate + z * h[u];
    }
}

} // namespace

void LstmLayerForward(
    const float* in, int frames, int dim, int width, float* out, const TensorList& tensors, int k)
{
    LstmLayer(in, frames, dim, width, out, tensors, k, false);
}

void LstmLayerBackward(
    const float* in, int frames, int dim, int width, float* out, const TensorList& tensors, int k)
{
    LstmLayer(in, frames, dim, width, out, tensors, k, true);
}

void GruLayerForward(const float* in, float* state, int frames, int dim, int width, float* out,
    const TensorList& tensors, int k, const std::atomic<bool>* busy)
{
    if (frames <= 0 || Busy(busy))
        return;
    const int n = width;
    std::vector<float> gatesIn(static_cast<std::size_t>(frames) * 3 * n);
    ProjectRows(in, frames, dim, 3 * n, gatesIn.data(), tensors[k]);
    std::vector<float> uh(3 * n);
    for (int t = 0; t < frames; ++t) {
        // Checked between frames, so `state` matches the last row written when the loop stops
        // early.
        if (Busy(busy))
            return;
        ProjectRows(state, 1, n, 3 * n, uh.data(), tensors[k + 1]);
        GruStep(gatesIn.data() + static_cast<long>(t) * 3 * n, uh.data(), state, n);
        std::copy(state, state + n, out + static_cast<long>(t) * n);
    }
}

void GruLayerBackward(const float* projected, int frames, int width, float* out, const TensorList& tensors,
    int k, const std::atomic<bool>* busy)
{
    SetKernelThreadCount(2);
    const int n = width;
    // The state starts from zero on each call, so the result for a row depends on which later rows
    // are passed with it.
    std::vector<float> h(n, 0.0f), uh(3 * n);
    for (int t = frames - 1; t >= 0; --t) {
        if (Busy(busy))
            return;
        ProjectRows(h.data(), 1, n, 3 * n, uh.data(), tensors[k]);
        GruStep(projected + static_cast<long>(t) * 3 * n, uh.data(), h.data(), n);
        float* row = out + static_cast<long>(t) * n;
        // `out` must already hold the forward outputs. After an abort the earlier rows still lack
        // their backward part.
        for (int u = 0; u < n; ++u)
            row[u] += h[u];
    }
}
