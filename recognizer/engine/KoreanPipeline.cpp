/*
 * Runs a Korean session on the decode thread. SetUp clears the counters, the stream, the network
 * state and the search. Pass then advances the stream, which works with the outputs held in
 * m_state, and hands longer undecoded stretches to DecodeStretch for partial text. The final pass
 * publishes the row count from which KoreanLanguageModels::Result decodes the whole session.
 */
#include "engine/KoreanPipeline.h"

#include "base/Logging.h"
#include "engine/DecodeCut.h"
#include "engine/EngineResources.h"
#include "features/LogMelFrontEnd.h"
#include "nnet/Kernels.h"

namespace offline_asr {

namespace {

constexpr std::size_t kLongestSessionSamples = 2000000;
// The comparison is strict: with nothing decoded yet, 30 rows still wait and 31 trigger an
// attempt. This applies to the final pass too, whose short remainder is left to the result query.
constexpr int kUndecodedRowsBeforeADecode = 30;

} // namespace

KoreanPipeline::KoreanPipeline(
    OfflineAsrState& state, KoreanStages& stages, const std::vector<double>& filter_bank)
    : m_state(state)
    , m_stages(stages)
    , m_stream(LogMelMeanKorean, LogMelStdKorean, filter_bank)
{
}

void KoreanPipeline::SetUp()
{
    m_samplesSeen = 0;
    m_decodedDone = 0;
    m_stream.Reset();
    m_stages.ResetState(kRecurrentStateWidth);
    ClearRecurrentSession(m_state, OfflineAsrState::KoreanText);
    if (m_stages.HasDecoder())
        m_stages.StartDecoding();
}

std::size_t KoreanPipeline::WantedSamples() const
{
    // Once the limit is reached only the end of the input ends the wait.
    return m_samplesSeen + 1;
}

std::size_t KoreanPipeline::SampleLimit() const
{
    return kLongestSessionSamples;
}

void KoreanPipeline::Pass(const AudioPass& pass)
{
    m_samplesSeen = pass.samples;
    const int rows = m_stream.Advance(pass, m_stages, m_state.forward_outputs, m_state.backward_inputs);
    if (rows < 0)
        return;
    // Without a decoder nothing would read the posteriors of a stretch.
    if (m_stages.HasDecoder() && rows > m_decodedDone + kUndecodedRowsBeforeADecode)
        DecodeStretch(rows, pass.final);
    // A nonzero count is what lets the result query run its full decode, so it is set only once
    // the last rows exist.
    if (pass.final)
        m_state.final_frame_count = rows;
}

void KoreanPipeline::DecodeStretch(int rows, bool final)
{
    const int first = m_decodedDone;
    const int g = m_stages.GruWidth();
    // Each row takes g floats in forward_outputs and 3 * g in backward_inputs. With g = 4 and
    // first = 10 the offsets are 40 and 120.
    const std::vector<std::vector<float>> posteriors =
        m_stages.Posteriors(m_state.forward_outputs.data() + std::size_t(first) * std::size_t(g),
            m_state.backward_inputs.data() + std::size_t(first) * std::size_t(3 * g), rows - first);
    std::vector<int> best;
    best.reserve(posteriors.size());
    for (const std::vector<float>& row : posteriors)
        best.push_back(ArgMax(row));
    // The cut is a session row, not an index into best: first 40 and cut 60 decode rows 40 to 59,
    // taken from posteriors 0 to 19.
    const int cut = FindDecodeCut(best, first, final);
    // Without a usable cut m_decodedDone stays put, so a later pass tries the same rows again
    // together with the new ones.
    if (cut <= 0 || m_state.busy)
        return;
    std::vector<KoreanScoreRow> scores;
    for (int t = first; t < cut; ++t)
        scores.push_back(KoreanScores(posteriors[std::size_t(t - first)]));
    try {
        m_state.SetText(OfflineAsrState::KoreanText, m_stages.Decode(scores, first));
    } catch (const std::exception& e) {
        eesen::WarningLogLine("KoreanPipeline::DecodeStretch", __FILE__, __LINE__).Stream()
            << "partial decode failed: " << e.what();
    }
    m_decodedDone = cut;
}

} // namespace offline_asr
