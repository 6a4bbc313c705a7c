#pragma once

#include "engine/DecodePipeline.h"
#include "engine/OfflineAsrState.h"
#include "engine/SegmentScan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace offline_asr {

// The models an English or Japanese session runs: MFCC features, the
// streaming time-delay network and the chain decoder, and (English) the
// punctuation of finished text.
class ChainStages
{
public:
    virtual ~ChainStages() = default;

    // The network's next chunk starts a new utterance.
    virtual void ResetStream() = 0;
    // The decoder's next chunk starts a new utterance.
    virtual void StartUtterance() = 0;
    // Feature row of the 400-sample analysis frame at samples.
    virtual std::vector<float> Features(const std::int16_t* samples) = 0;
    // The network's `rows` output rows for the feature rows of one chunk.
    virtual std::vector<std::vector<double>> Forward(
        const std::vector<std::vector<float>>& frames, int rows) = 0;
    // Decodes the rows and returns the best text of the utterance so far.
    virtual std::string Decode(const std::vector<std::vector<double>>& rows) = 0;
    virtual std::string Punctuate(const std::string& text) = 0;
};

// English and Japanese on the decode thread. Utterance mode decodes the whole
// session as one utterance, replacing the text after every chunk. Segment
// mode (English) cuts the session where the voice-activity detector hears
// more than 150 ms of silence: the segment in progress is live text, each
// finished one is punctuated and appended to the finished text.
//
// Work is incremental: a pass computes only the analysis frames and network
// outputs its new audio completes (an output needs three more frames), and
// the network and decoder run only when at least one output is due. At the
// end of the input the last frame is repeated as the right context of the
// last outputs.
class ChainPipeline : public DecodePipeline
{
public:
    ChainPipeline(OfflineAsrState& state, ChainStages& stages, OfflineAsrState::TextSlot text,
        bool segment_mode, SpeechDecision is_speech);

    void SetUp() override;
    void Pass(const AudioPass& pass) override;
    std::size_t WantedSamples() const override;

private:
    // Features, network and the chunk's rows; false when nothing is due.
    bool ComputeChunk(const std::vector<std::int16_t>& audio, std::size_t samples, bool final,
        std::vector<std::vector<double>>& rows);

    OfflineAsrState& m_state;
    ChainStages& m_stages;
    const OfflineAsrState::TextSlot m_text;
    const bool m_segmentMode;
    const SpeechDecision m_isSpeech;

    std::size_t m_samplesSeen = 0;
    int m_framesDone = 0;
    int m_chunkCount = 0;
    int m_chunksDone = 0;
    bool m_newFramesAtEnd = true;
    std::vector<std::vector<float>> m_featureFrames;
    SegmentScanState m_scan;
};

} // namespace offline_asr
