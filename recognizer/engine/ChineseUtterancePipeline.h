#pragma once

#include "engine/DecodePipeline.h"
#include "engine/OfflineAsrState.h"
#include "engine/RecurrentStream.h"

namespace offline_asr {

// Chinese in utterance mode: only the streaming part runs while the session
// does; the text is made by the result query once the session has ended,
// over the accumulated rows (final_frame_count of them).
class ChineseUtterancePipeline : public DecodePipeline
{
public:
    ChineseUtterancePipeline(
        OfflineAsrState& state, ChineseStages& stages, const std::vector<double>& filter_bank);

    void SetUp() override;
    void Pass(const AudioPass& pass) override;
    std::size_t WantedSamples() const override { return m_samplesSeen + 1; }

private:
    OfflineAsrState& m_state;
    ChineseStages& m_stages;
    RecurrentStream m_stream;
    std::size_t m_samplesSeen = 0;
};

} // namespace offline_asr
