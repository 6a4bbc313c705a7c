/*
 * Recognizes Chinese speech one segment at a time. Each Pass lets the scan collect speech into
 * m_segment and streams it through the network, whose rows pile up in m_forward and m_backward.
 * When the segment or the input ends, FinishSegment searches those rows, punctuates the text and
 * clears the per-segment data. The finished text and its open tail carry over between segments.
 */
#include "engine/ChineseSegmentPipeline.h"

#include "engine/EngineResources.h"
#include "features/LogMelFrontEnd.h"

namespace offline_asr {

namespace {

constexpr int kVadFrameSamples = 480;
constexpr int kSilentFramesEndingASegment = 5;         // a segment ends after more than this
constexpr std::size_t kLongestSegmentSamples = 800000; // ... or when it holds more

} // namespace

ChineseSegmentPipeline::ChineseSegmentPipeline(OfflineAsrState& state, ChineseStages& stages,
    const std::vector<double>& filter_bank, SpeechDecision is_speech)
    : m_state(state)
    , m_stages(stages)
    , m_stream(LogMelMeanChinese, LogMelStdChinese, filter_bank)
    , m_isSpeech(std::move(is_speech))
{
}

void ChineseSegmentPipeline::SetUp()
{
    m_stream.Reset();
    m_scan = SegmentScanState();
    m_segment.clear();
    m_forward.clear();
    m_backward.clear();
    m_finishedText.clear();
    m_openText.clear();
    m_stages.ResetState(kRecurrentStateWidth);
    m_state.SetText(OfflineAsrState::ChineseText, std::string());
}

std::size_t ChineseSegmentPipeline::WantedSamples() const
{
    // Waits for one whole frame beyond those scanned: after 3 frames, 4 * 480 = 1920 samples.
    return std::size_t(m_scan.frames_done + 1) * kVadFrameSamples;
}

void ChineseSegmentPipeline::Pass(const AudioPass& pass)
{
    SegmentScanOptions options;
    options.frame_samples = kVadFrameSamples;
    options.silence_limit = kSilentFramesEndingASegment;
    options.max_segment = kLongestSegmentSamples;
    options.collect_speech = true;
    ScanSegments(options, pass.audio.data(), pass.samples, pass.final, m_isSpeech, m_scan, &m_segment);

    // m_segment holds the whole segment so far, not just the speech this pass added.
    const int rows = m_stream.AddFrames(m_segment.data(), m_segment.size());
    m_stream.Stream(rows, m_stages, m_forward, m_backward);
    if (!m_scan.segment_ended && !pass.final)
        return;
    FinishSegment();
}

void ChineseSegmentPipeline::FinishSegment()
{
    const int rows = m_stream.StackedDone();
    std::string best;
    // If the search finds nothing, the open tail is still punctuated and published below.
    if (m_stages.Search(m_stages.Posteriors(m_forward.data(), m_backward.data(), rows), best))
        m_openText += best;
    // The tail held back earlier is punctuated again together with the new text; the first part is
    // then final, and the second replaces the tail.
    std::pair<std::string, std::string> punctuated = m_stages.Punctuate(m_openText);
    m_finishedText += punctuated.first;
    m_openText = std::move(punctuated.second);
    m_state.SetText(OfflineAsrState::ChineseText, m_finishedText + m_openText);

    // Samples, stream progress and rows describe the same segment, so they must be cleared
    // together.
    m_segment.clear();
    m_stream.Reset();
    m_forward.clear();
    m_backward.clear();
    m_stages.ResetState(m_stages.HiddenSize());
}

} // namespace offline_asr
