#pragma once

// LSTM and GRU layers. Gate blocks are stored one after the other: a layer of
// width N with G gates has input weights G*N x D and recurrent weights G*N x
// N, rows 0 ... N - 1 belonging to the first gate. sigma(v) = 1 / (exp(-v) + 1)
// with exp in single precision.

#include "nnet/Kernels.h"

// Tensors k (input weights 4N x D), k + 1 (recurrent weights 4N x N) and
// k + 2 (bias 4N), gates in the order input, candidate, forget, output; the
// forget gate gets an extra +1.0. Cell and output start at zero for every
// call; frames from 0 up (Forward) or from T - 1 down (Backward), the output
// of frame t going to row t in both.
void LstmLayerForward(
    const float* in, int frames, int dim, int width, float* out, const TensorList& tensors, int k);
void LstmLayerBackward(
    const float* in, int frames, int dim, int width, float* out, const TensorList& tensors, int k);

// Tensors k (input weights 3N x D) and k + 1 (recurrent weights 3N x N), gate
// blocks r, z, n; no biases. `state` (N floats) is the hidden state before
// frame 0 and is left at the state after the last computed frame, the
// starting state of the next chunk. Busy.
void GruLayerForward(const float* in, float* state, int frames, int dim, int width, float* out,
    const TensorList& tensors, int k, const std::atomic<bool>* busy = nullptr);

// Backward direction over precomputed input projections (frames x 3N, gate
// blocks r, z, n) with recurrent weights tensor k (3N x N); the state starts
// at zero after the last frame and each frame's state is added into row t of
// `out`. Busy.
void GruLayerBackward(const float* projected, int frames, int width, float* out, const TensorList& tensors,
    int k, const std::atomic<bool>* busy = nullptr);
