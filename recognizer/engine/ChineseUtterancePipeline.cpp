#include "engine/ChineseUtterancePipeline.h"

#include "engine/EngineResources.h"
#include "features/LogMelFrontEnd.h"

namespace offline_asr {

ChineseUtterancePipeline::ChineseUtterancePipeline(OfflineAsrState &state, ChineseStages &stages,
                                                   const std::vector<double> &filter_bank)
    : m_state(state), m_stages(stages), m_stream(LogMelMeanChinese, LogMelStdChinese, filter_bank)
{
}

void ChineseUtterancePipeline::SetUp()
{
    m_samplesSeen = 0;
    m_stream.Reset();
    m_stages.ResetState(kRecurrentStateWidth);
    ClearRecurrentSession(m_state, OfflineAsrState::ChineseText);
}

void ChineseUtterancePipeline::Pass(const AudioPass &pass)
{
    m_samplesSeen = pass.samples;
    if (LogMelFrameCount(pass.samples) == m_stream.FramesDone() && !pass.final)
        return;
    const int rows = m_stream.AddFrames(pass.audio.data(), pass.samples);
    if (rows == m_stream.StackedDone() && !pass.final)
        return;
    m_stream.Stream(rows, m_stages, m_state.forward_outputs, m_state.backward_inputs);
    if (pass.final)
        m_state.final_frame_count = rows;
}

} // namespace offline_asr
