#pragma once

// The recurrent acoustic models of Chinese and Korean: four forward GRU
// layers of width H and a bidirectional GRU layer of width G over stacked
// log-mel rows of 320 values. The streaming part runs on each new chunk of
// rows with carried state; the utterance part recomputes the backward half of
// layer 5 over a stretch of accumulated rows and gives class posteriors.
// Tensor positions are those of the model files (ModelFiles.h).

#include "nnet/Kernels.h"

#include <array>
#include <vector>

constexpr int kRecurrentStateWidth = 768;

// Hidden states of the five forward GRU layers between chunks; the first N
// values of each are used. Zero them at the start of every utterance or
// segment (ResetRecurrentState).
using RecurrentState = std::array<std::vector<float>, 5>;

RecurrentState MakeRecurrentState();
void ResetRecurrentState(RecurrentState& state);

// Streaming part over `rows` stacked rows (rows x inputWidth): layers 1 to 4
// with scale and shift before layers 2 to 4, the forward half of layer 5 into
// `forwardOut` (rows x G) and the backward half's input projection of the
// layer-4 output into `projectionOut` (rows x 3G). State vectors must hold at
// least max(H, G) floats. Busy: an abort leaves the outputs incomplete.
void RecurrentGruStack(const float* stacked, int rows, int hidden, int gruWidth, int inputWidth,
    const TensorList& tensors, RecurrentState& state, float* forwardOut, float* projectionOut,
    const std::atomic<bool>* busy = nullptr);

// Chinese: G = 256, forward output rows x 256, projection rows x 768.
void ChineseGruStack(const float* stacked, int rows, int hidden, int inputWidth, const TensorList& tensors,
    RecurrentState& state, float* forwardOut, float* projectionOut, const std::atomic<bool>* busy = nullptr);

// Korean: H = G = 512, forward output rows x 512, projection rows x 1536.
void KoreanGruStack(const float* stacked, int rows, int hidden, int inputWidth, const TensorList& tensors,
    RecurrentState& state, float* forwardOut, float* projectionOut, const std::atomic<bool>* busy = nullptr);

// Utterance part over `rows` accumulated rows: the backward half of layer 5
// (tensor 17) added into a copy of the forward outputs, scale and shift
// (tensors 18, 19), projection to the classes (tensor 20) and softmax into
// `posteriors` (rows x classes). Busy.
void RecurrentPosteriors(const float* forwardOutputs, const float* projections, int rows, int gruWidth,
    int classes, const TensorList& tensors, float* posteriors, const std::atomic<bool>* busy = nullptr);

struct RecurrentModelLayout;

// The 21 tensor references of a model loaded into `buffer`: buffer + offset.
TensorList RecurrentTensors(const float* buffer, const RecurrentModelLayout& layout);
