/*
 * Wraps a recurrent model for the stage interfaces. RecurrentNetwork holds the tensors and scratch
 * buffers and works on state owned elsewhere; NetworkStages takes a stage interface as its base
 * and answers the recurrent calls from its own network, leaving the language's other methods to a
 * derived class.
 */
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
    RecurrentNetwork(const RecurrentModelLayout& layout, const float* weights, RecurrentState& state,
        const std::atomic<bool>& busy);

    int GruWidth() const;
    int HiddenSize() const;
    void ResetState(int values);
    void Stream(const std::vector<float>& stacked, int rows, std::vector<float>& forward,
        std::vector<float>& backward);
    std::vector<std::vector<float>> Posteriors(const float* forward, const float* backward, int rows);

private:
    // Layout, carried state and busy flag are held by reference, so they must outlive this object
    // and all copies of it, and copies share one carried state.
    const RecurrentModelLayout& m_layout;
    TensorList m_tensors;
    RecurrentState& m_state;
    const std::atomic<bool>& m_busy;
    std::vector<float> m_forward;
    std::vector<float> m_projection;
    std::vector<float> m_posteriors;
};

// The recurrent part of a language's stages, answered by its network.
template <typename Stages> class NetworkStages : public Stages
{
public:
    explicit NetworkStages(RecurrentNetwork network)
        : m_network(std::move(network))
    {
    }

    int GruWidth() const override { return m_network.GruWidth(); }
    void ResetState(int values) override { m_network.ResetState(values); }
    void Stream(const std::vector<float>& stacked, int rows, std::vector<float>& forward,
        std::vector<float>& backward) override
    {
        m_network.Stream(stacked, rows, forward, backward);
    }
    std::vector<std::vector<float>> Posteriors(const float* forward, const float* backward, int rows) override
    {
        return m_network.Posteriors(forward, backward, rows);
    }

protected:
    // Open to derived classes, which can use it to answer what the forwarding above leaves out,
    // such as HiddenSize().
    RecurrentNetwork m_network;
};

} // namespace offline_asr
