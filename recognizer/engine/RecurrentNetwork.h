#pragma once

#include "nnet/Kernels.h"
#include "nnet/RecurrentAcousticModel.h"

#include <atomic>
#include <vector>

struct RecurrentModelLayout;

namespace offline_asr {

// A recurrent acoustic model loaded into the engine's weight buffer, run
// with the engine's carried state and busy flag.
class RecurrentNetwork
{
public:
    RecurrentNetwork(const RecurrentModelLayout &layout, const float *weights, RecurrentState &state,
                     const std::atomic<bool> &busy);

    int GruWidth() const;
    int HiddenSize() const;
    void ResetState(int values);
    void Stream(const std::vector<float> &stacked, int rows, std::vector<float> &forward,
                std::vector<float> &backward);
    std::vector<std::vector<float>> Posteriors(const float *forward, const float *backward, int rows);

private:
    const RecurrentModelLayout &m_layout;
    TensorList m_tensors;
    RecurrentState &m_state;
    const std::atomic<bool> &m_busy;
    std::vector<float> m_forward;
    std::vector<float> m_projection;
    std::vector<float> m_posteriors;
};

} // namespace offline_asr
