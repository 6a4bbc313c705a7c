#pragma once

#include "engine/DecodePipeline.h"
#include "engine/OfflineAsrState.h"
#include "engine/RecurrentStages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace offline_asr {

// The front end and streaming step the recurrent pipelines share: new
// log-mel frames of the audio, stacked eight at a time, through the
// streaming part of the model into the accumulators.
class RecurrentStream
{
public:
    RecurrentStream(const float* mean, const float* divisor, const std::vector<double>& filter_bank);

    void Reset();
    // Computes the frames the audio completes; returns the stacked rows
    // they make (all of the audio, not only the new ones).
    int AddFrames(const std::int16_t* audio, std::size_t samples);
    // Runs the streaming part over the rows from StackedDone() to rows.
    void Stream(int rows, RecurrentStages& stages, std::vector<float>& forward, std::vector<float>& backward);

    // The step of a whole-session pipeline: new frames and rows of the
    // session's audio through the streaming part. -1 when the pass brings no
    // new frame or row and is not the last; otherwise the rows so far.
    int Advance(const AudioPass& pass, RecurrentStages& stages, std::vector<float>& forward,
        std::vector<float>& backward);

    int FramesDone() const { return static_cast<int>(m_frames.size()); }
    int StackedDone() const { return m_stackedDone; }

private:
    const float* m_mean;
    const float* m_divisor;
    const std::vector<double>& m_filterBank;
    std::vector<double> m_scratch;
    std::vector<std::vector<float>> m_frames;
    std::vector<float> m_stacked;
    int m_stackedDone = 0;
};

// Empties the accumulators, the row count and the session's text slot at the
// start of a session whose result query reads them.
void ClearRecurrentSession(OfflineAsrState& state, OfflineAsrState::TextSlot text);

} // namespace offline_asr
