/*
 * Runs the recurrent network in two parts that meet in buffers owned by the caller.
 * RecurrentGruStack turns feature rows into forward layer-5 outputs and projected layer-4 rows
 * while advancing the five state vectors; RecurrentPosteriors later takes both buffers and ends in
 * a softmax. The state is the one thing carried from call to call, so chunks must arrive in time
 * order.
 */
#include "nnet/RecurrentAcousticModel.h"

#include "nnet/ModelFiles.h"
#include "nnet/RecurrentLayers.h"

#include <algorithm>

RecurrentState MakeRecurrentState()
{
    // Each vector gets the full 768 floats whatever the model, so one state object fits H = 512 as
    // well as H = 768.
    RecurrentState state;
    for (std::vector<float>& layer : state)
        layer.assign(kRecurrentStateWidth, 0.0f);
    return state;
}

void ResetRecurrentState(RecurrentState& state)
{
    for (std::vector<float>& layer : state)
        std::fill(layer.begin(), layer.end(), 0.0f);
}

void RecurrentGruStack(const float* stacked, int rows, int hidden, int gruWidth, int inputWidth,
    const TensorList& tensors, RecurrentState& state, float* forwardOut, float* projectionOut,
    const std::atomic<bool>* busy)
{
    if (rows <= 0)
        return;
    const int h = hidden;
    std::vector<float> a(static_cast<std::size_t>(rows) * h), b(a.size());
    // After an abort the layers may have advanced by different numbers of frames, so the state
    // must be reset before it is used again.
    GruLayerForward(stacked, state[0].data(), rows, inputWidth, h, a.data(), tensors, 0, busy);
    for (int layer = 2; layer <= 4; ++layer) {
        // Four tensors per layer: scale, shift, input weights, recurrent weights. Layer 3 gives k
        // = 6, so 6 and 7 scale and shift and 8 and 9 are the GRU. Layer 4 ends at 13, which is
        // why layer 5 starts at 14.
        const int k = 2 + 4 * (layer - 2);
        ScaleShiftRows(a.data(), rows, h, tensors, k);
        GruLayerForward(a.data(), state[layer - 1].data(), rows, h, h, b.data(), tensors, k + 2, busy);
        // The newest output is back in `a`, ready for the next layer.
        a.swap(b);
    }
    // Layer 5 takes the layer-4 rows without scale and shift, and uses the first gruWidth values
    // of its state vector.
    GruLayerForward(a.data(), state[4].data(), rows, h, gruWidth, forwardOut, tensors, 14, busy);
    // After an abort the later layers saw incomplete inputs: leave the
    // projection unwritten as well.
    if (busy && busy->load(std::memory_order_relaxed))
        return;
    ProjectRows(a.data(), rows, h, 3 * gruWidth, projectionOut, tensors[16]);
}

void ChineseGruStack(const float* stacked, int rows, int hidden, int inputWidth, const TensorList& tensors,
    RecurrentState& state, float* forwardOut, float* projectionOut, const std::atomic<bool>* busy)
{
    RecurrentGruStack(
        stacked, rows, hidden, 256, inputWidth, tensors, state, forwardOut, projectionOut, busy);
}

void KoreanGruStack(const float* stacked, int rows, int hidden, int inputWidth, const TensorList& tensors,
    RecurrentState& state, float* forwardOut, float* projectionOut, const std::atomic<bool>* busy)
{
    RecurrentGruStack(
        stacked, rows, hidden, 512, inputWidth, tensors, state, forwardOut, projectionOut, busy);
}

void RecurrentPosteriors(const float* forwardOutputs, const float* projections, int rows, int gruWidth,
    int classes, const TensorList& tensors, float* posteriors, const std::atomic<bool>* busy)
{
    if (rows <= 0)
        return;
    // GruLayerBackward adds into its output, so it works on a copy; the caller's forward outputs
    // stay intact and can be passed again with more rows.
    std::vector<float> layer5(forwardOutputs, forwardOutputs + static_cast<std::size_t>(rows) * gruWidth);
    GruLayerBackward(projections, rows, gruWidth, layer5.data(), tensors, 17, busy);
    if (busy && busy->load(std::memory_order_relaxed))
        return;
    ScaleShiftRows(layer5.data(), rows, gruWidth, tensors, 18);
    std::vector<float> scores(static_cast<std::size_t>(rows) * classes);
    ProjectRows(layer5.data(), rows, gruWidth, classes, scores.data(), tensors[20]);
    SoftmaxRows(scores.data(), rows, classes, posteriors, busy);
}

TensorList RecurrentTensors(const float* buffer, const RecurrentModelLayout& layout)
{
    TensorList tensors;
    // The entries point into `buffer`, which must outlive the list.
    for (std::size_t offset : layout.offsets)
        tensors.push_back(buffer + offset);
    return tensors;
}
