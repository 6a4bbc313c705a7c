/*
 * Runs the chain stages over a session's growing audio. Pass first scans for segment ends in
 * segment mode, then ComputeChunk makes the feature rows and network outputs that are due, and
 * Decode turns them into text that replaces or extends the shared texts. The frame and chunk
 * counters are totals since SetUp, so SetUp must come before the first Pass.
 */
#include "engine/ChainPipeline.h"

#include "engine/FrameMath.h"
#include "features/LogMelFrontEnd.h"

namespace offline_asr {

namespace {

constexpr int kVadFrameSamples = 160;
constexpr int kSilentFramesEndingASegment = 15; // a segment ends after more than this

} // namespace

ChainPipeline::ChainPipeline(OfflineAsrState& state, ChainStages& stages, OfflineAsrState::TextSlot text,
    bool segment_mode, SpeechDecision is_speech)
    : m_state(state)
    , m_stages(stages)
    , m_text(text)
    , m_segmentMode(segment_mode)
    , m_isSpeech(std::move(is_speech))
{
}

void ChainPipeline::SetUp()
{
    m_samplesSeen = 0;
    m_framesDone = 0;
    m_chunkCount = 0;
    m_chunksDone = 0;
    m_newFramesAtEnd = true;
    m_featureFrames.clear();
    m_scan = SegmentScanState();
    m_stages.StartUtterance();
    m_stages.ResetStream();
    m_state.SetText(m_text, std::string());
    if (m_text == OfflineAsrState::EnglishText)
        m_state.SetText(OfflineAsrState::EnglishLiveText, std::string());
}

std::size_t ChainPipeline::WantedSamples() const
{
    // Segment mode waits for a whole frame beyond those scanned; a partial
    // frame alone would only wake the thread for nothing.
    if (m_segmentMode)
        return std::size_t(m_scan.frames_done + 1) * kVadFrameSamples;
    return m_samplesSeen + 1;
}

bool ChainPipeline::ComputeChunk(const std::vector<std::int16_t>& audio, std::size_t samples, bool final,
    std::vector<std::vector<double>>& rows)
{
    const int frames = LogMelFrameCount(samples);
    const ChunkPlan plan = PlanChunks(frames, m_chunkCount, final);
    m_chunkCount = plan.chunk_count;
    if (final && frames > 0 && frames == m_framesDone) {
        // No new frame came with the end: the last one is computed again
        // only for its copies.
        --m_framesDone;
        m_newFramesAtEnd = false;
    }
    // Returning here leaves m_framesDone alone, so the frames skipped now are computed by a later
    // pass. A final pass goes on even with nothing due, so that Pass still gets to finish the
    // text.
    if (m_chunkCount == m_chunksDone && !final)
        return false;

    for (int f = m_framesDone; f < plan.frames_needed; ++f)
        m_featureFrames.push_back(m_stages.Features(audio.data() + std::size_t(f) * kFrameShift));
    if (final && !m_featureFrames.empty()) {
        // A copy, because the clear below destroys the original. With 10 frames done and none new,
        // m_framesDone has dropped to 9 and frame 9 is computed again; the clear keeps it from
        // reaching the network twice, and only its padding copies remain.
        const std::vector<float> last = m_featureFrames.back();
        if (!m_newFramesAtEnd)
            m_featureFrames.clear();
        m_featureFrames.insert(m_featureFrames.end(), std::size_t(plan.padding), last);
    }
    m_framesDone = plan.frames_needed;

    // Both counts are totals: 7 planned and 5 done ask the network for 2 rows.
    const int due = m_chunkCount - m_chunksDone;
    rows = m_stages.Forward(m_featureFrames, due);
    m_featureFrames.clear();
    m_chunksDone = m_chunkCount;
    return true;
}

void ChainPipeline::Pass(const AudioPass& pass)
{
    std::size_t samples = pass.samples;
    if (m_segmentMode) {
        SegmentScanOptions options;
        options.frame_samples = kVadFrameSamples;
        options.silence_limit = kSilentFramesEndingASegment;
        ScanSegments(options, pass.audio.data(), samples, pass.final, m_isSpeech, m_scan, nullptr);
        // Features never run ahead of the scan.
        samples = std::size_t(m_scan.frames_done) * kVadFrameSamples;
    }
    m_samplesSeen = samples;

    std::vector<std::vector<double>> rows;
    if (!ComputeChunk(pass.audio, samples, pass.final, rows))
        return;
    const std::string text = m_stages.Decode(rows);
    if (!m_segmentMode) {
        m_state.SetText(m_text, text);
        return;
    }
    // Decode returns the whole utterance so far, so the live text is replaced, not extended.
    if (!m_scan.segment_ended && !pass.final) {
        m_state.SetText(OfflineAsrState::EnglishLiveText, text);
        return;
    }
    const std::string finished = m_stages.Punctuate(text);
    {
        // Both slots change under one lock, so a reader holding it never sees the segment in both
        // or in neither.
        std::lock_guard<std::mutex> lock(m_state.audio_mutex);
        m_state.texts[m_text] += finished;
        m_state.texts[OfflineAsrState::EnglishLiveText].clear();
    }
    // Only the decoder starts afresh; the network's stream and the counters run on across
    // segments.
    m_stages.StartUtterance();
}

} // namespace offline_asr
