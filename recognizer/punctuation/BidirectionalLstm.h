#pragma once

#include "nnet/Kernels.h"

#include <vector>

// The forward LSTM of tensors k ... k + 2 and the backward LSTM of tensors
// k + 3 ... k + 5 over the same rows (each as wide as its input), side by
// side: rows x 2 width, forward half first.
std::vector<float> BidirectionalLstm(const float* in, int rows, int width, const TensorList& tensors, int k);
