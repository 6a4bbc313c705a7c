#pragma once

#include "engine/DecodePipeline.h"
#include "engine/OfflineAsrState.h"
#include "engine/RecurrentStream.h"
#include "engine/SegmentScan.h"

#include <string>

namespace offline_asr {

// Chinese in segment mode: the voice-activity detector's speech frames of
// 30 ms collect into a segment that ends after more than 150 ms of silence
// or beyond 50 s; each segment is recognized when it ends and punctuated.
// Punctuation may hold back a tail, which the next segment continues;
// chinese_text is always the finished text followed by that open tail.
class ChineseSegmentPipeline : public DecodePipeline
{
public:
    ChineseSegmentPipeline(OfflineAsrState& state, ChineseStages& stages,
        const std::vector<double>& filter_bank, SpeechDecision is_speech);

    void SetUp() override;
    void Pass(const AudioPass& pass) override;
    std::size_t WantedSamples() const override;

private:
    void FinishSegment();

    OfflineAsrState& m_state;
    ChineseStages& m_stages;
    RecurrentStream m_stream;
    const SpeechDecision m_isSpeech;
    SegmentScanState m_scan;
    std::vector<std::int16_t> m_segment;
    std::vector<float> m_forward;
    std::vector<float> m_backward;
    std::string m_finishedText;
    std::string m_openText;
};

} // namespace offline_asr
