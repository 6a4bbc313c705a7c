/*
 * Streams a whole Chinese utterance through the network without making text. The rows gather in
 * the shared state, which SetUp clears, and the final Pass records how many there are for
 * ChineseLanguageModels::Result.
 */
#include "engine/ChineseUtterancePipeline.h"

#include "engine/EngineResources.h"
#include "features/LogMelFrontEnd.h"

namespace offline_asr {

ChineseUtterancePipeline::ChineseUtterancePipeline(
    OfflineAsrState& state, ChineseStages& stages, const std::vector<double>& filter_bank)
    : m_state(state)
    , m_stages(stages)
    , m_stream(LogMelMeanChinese, LogMelStdChinese, filter_bank)
{
}

void ChineseUtterancePipeline::SetUp()
{
    m_samplesSeen = 0;
    m_stream.Reset();
    m_stages.ResetState(kRecurrentStateWidth);
    ClearRecurrentSession(m_state, OfflineAsrState::ChineseText);
}

void ChineseUtterancePipeline::Pass(const AudioPass& pass)
{
    m_samplesSeen = pass.samples;
    const int rows = m_stream.Advance(pass, m_stages, m_state.forward_outputs, m_state.backward_inputs);
    // A negative count is not stored, so final_frame_count keeps its earlier value.
    if (rows >= 0 && pass.final)
        m_state.final_frame_count = rows;
}

} // namespace offline_asr
