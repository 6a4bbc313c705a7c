/*
 * Connects the recurrent model's kernels to the pipelines' vectors. Stream runs the carried-state
 * part over new rows and appends its results to the caller's accumulators; Posteriors later turns
 * accumulated rows into one class vector per row. Both compute into member buffers that are sized
 * and zeroed on each call.
 */
#include "engine/RecurrentNetwork.h"

#include "features/LogMelFrontEnd.h"
#include "nnet/ModelFiles.h"

#include <algorithm>

namespace offline_asr {

RecurrentNetwork::RecurrentNetwork(const RecurrentModelLayout& layout, const float* weights,
    RecurrentState& state, const std::atomic<bool>& busy)
    : m_layout(layout)
    , m_tensors(RecurrentTensors(weights, layout))
    , m_state(state)
    , m_busy(busy)
{
}

int RecurrentNetwork::GruWidth() const
{
    return m_layout.gruWidth;
}

int RecurrentNetwork::HiddenSize() const
{
    return m_layout.hidden;
}

void RecurrentNetwork::ResetState(int values)
{
    // The count is clamped to the layer's size, so a value larger than a layer clears all of it.
    for (std::vector<float>& layer : m_state)
        std::fill(layer.begin(),
            layer.begin() + std::min<std::ptrdiff_t>(values, std::ptrdiff_t(layer.size())), 0.0f);
}

void RecurrentNetwork::Stream(
    const std::vector<float>& stacked, int rows, std::vector<float>& forward, std::vector<float>& backward)
{
    const std::size_t g = std::size_t(m_layout.gruWidth);
    m_forward.assign(std::size_t(rows) * g, 0.0f);
    m_projection.assign(std::size_t(rows) * 3 * g, 0.0f);
    RecurrentGruStack(stacked.data(), rows, m_layout.hidden, m_layout.gruWidth, kStackedRowWidth, m_tensors,
        m_state, m_forward.data(), m_projection.data(), &m_busy);
    // Whole buffers are appended, so the accumulators stay aligned by row even when the kernel
    // stops early: 2 rows at width 100 add 200 forward and 600 backward values.
    forward.insert(forward.end(), m_forward.begin(), m_forward.end());
    backward.insert(backward.end(), m_projection.begin(), m_projection.end());
}

std::vector<std::vector<float>> RecurrentNetwork::Posteriors(
    const float* forward, const float* backward, int rows)
{
    const std::size_t classes = std::size_t(m_layout.classes);
    m_posteriors.assign(std::size_t(rows) * classes, 0.0f);
    if (rows > 0)
        RecurrentPosteriors(forward, backward, rows, m_layout.gruWidth, m_layout.classes, m_tensors,
            m_posteriors.data(), &m_busy);
    std::vector<std::vector<float>> out(static_cast<std::size_t>(rows));
    // Cuts the flat buffer into rows: with 5 classes, row 2 takes values 10 to 14.
    for (std::size_t r = 0; r < out.size(); ++r)
        out[r].assign(m_posteriors.begin() + std::ptrdiff_t(r * classes),
            m_posteriors.begin() + std::ptrdiff_t((r + 1) * classes));
    return out;
}

} // namespace offline_asr
