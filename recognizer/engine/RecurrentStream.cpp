/*
 * Turns growing session audio into model outputs without repeating work. Advance computes the
 * newly completed frames, stacks them into rows and streams the rows not yet done; the frame list
 * and m_stackedDone mark how far each step has come. The audio must therefore be the same
 * session's from its start on each call, with Reset before a new session.
 */
#include "engine/RecurrentStream.h"

#include "features/LogMelFrontEnd.h"

namespace offline_asr {

RecurrentStream::RecurrentStream(
    const float* mean, const float* divisor, const std::vector<double>& filter_bank)
    : m_mean(mean)
    , m_divisor(divisor)
    , m_filterBank(filter_bank)
{
}

void RecurrentStream::Reset()
{
    m_frames.clear();
    m_stacked.clear();
    m_stackedDone = 0;
}

int RecurrentStream::AddFrames(const std::int16_t* audio, std::size_t samples)
{
    const int frames = LogMelFrameCount(samples);
    for (int f = int(m_frames.size()); f < frames; ++f)
        m_frames.push_back(ComputeLogMelFrame(audio, samples, f, m_mean, m_divisor, m_filterBank, m_scratch));
    return StackedRowCount(frames);
}

void RecurrentStream::Stream(
    int rows, RecurrentStages& stages, std::vector<float>& forward, std::vector<float>& backward)
{
    m_stacked.clear();
    for (int s = m_stackedDone; s < rows; ++s) {
        const std::vector<float> row = StackLogMelFrames(m_frames, s);
        m_stacked.insert(m_stacked.end(), row.begin(), row.end());
    }
    const int count = rows - m_stackedDone;
    if (count > 0)
        stages.Stream(m_stacked, count, forward, backward);
    m_stackedDone = rows;
}

int RecurrentStream::Advance(
    const AudioPass& pass, RecurrentStages& stages, std::vector<float>& forward, std::vector<float>& backward)
{
    // The frame count alone settles most idle passes before any feature is computed. A final pass
    // goes on regardless, so its caller gets the row total even when nothing is new.
    if (LogMelFrameCount(pass.samples) == FramesDone() && !pass.final)
        return -1;
    const int rows = AddFrames(pass.audio.data(), pass.samples);
    if (rows == m_stackedDone && !pass.final)
        return -1;
    Stream(rows, stages, forward, backward);
    return rows;
}

void ClearRecurrentSession(OfflineAsrState& state, OfflineAsrState::TextSlot text)
{
    // The slot is cleared directly because SetText() would lock this same non-recursive mutex
    // again.
    std::lock_guard<std::mutex> lock(state.audio_mutex);
    state.forward_outputs.clear();
    state.backward_inputs.clear();
    state.final_frame_count = 0;
    state.texts[text].clear();
}

} // namespace offline_asr
