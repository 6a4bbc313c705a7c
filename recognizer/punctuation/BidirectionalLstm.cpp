/*
 * Runs a forward and a backward LSTM over the same rows into separate buffers and joins the
 * results.
 */
#include "punctuation/BidirectionalLstm.h"

#include "nnet/RecurrentLayers.h"

#include <cstddef>

std::vector<float> BidirectionalLstm(const float* in, int rows, int width, const TensorList& tensors, int k)
{
    const std::size_t size = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
    std::vector<float> forward(size);
    std::vector<float> backward(size);
    LstmLayerForward(in, rows, width, width, forward.data(), tensors, k);
    LstmLayerBackward(in, rows, width, width, backward.data(), tensors, k + 3);
    std::vector<float> both(2 * size);
    // Joined per row, not end to end: at width 256 each row's backward half starts at its float
    // 256.
    ConcatRows({{forward.data(), width}, {backward.data(), width}}, both.data(), rows);
    return both;
}
