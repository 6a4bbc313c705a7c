#pragma once

#include "engine/DecodePipeline.h"
#include "engine/OfflineAsrState.h"
#include "engine/RecurrentStream.h"

namespace offline_asr {

// Korean: one utterance per session, of at most its first 2,000,000 samples.
// While audio arrives, stretches of more than 30 undecoded rows are decoded
// up to where the model hears at least two blank rows after speech; the
// decoder keeps its search between them. The result query decodes the whole
// session again at the end.
class KoreanPipeline : public DecodePipeline
{
public:
    KoreanPipeline(OfflineAsrState& state, KoreanStages& stages, const std::vector<double>& filter_bank);

    void SetUp() override;
    void Pass(const AudioPass& pass) override;
    std::size_t WantedSamples() const override;
    std::size_t SampleLimit() const override;

private:
    void DecodeStretch(int rows, bool final);

    OfflineAsrState& m_state;
    KoreanStages& m_stages;
    RecurrentStream m_stream;
    std::size_t m_samplesSeen = 0;
    int m_decodedDone = 0;
};

} // namespace offline_asr
