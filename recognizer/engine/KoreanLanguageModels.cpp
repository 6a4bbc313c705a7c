/*
 * Loads the Korean model and lattice decoder and turns score rows into text. The constructor
 * checks the word table, sets up the optional decoder and reads the weights last. During a session
 * the pipeline passes consecutive row ranges to Decode, which continues one search. Once the
 * session is over, Result restarts that search and decodes the accumulated outputs from row 0, so
 * both paths share m_decoder and the engine's score matrix.
 */
#include "engine/KoreanLanguageModels.h"

#include "base/Logging.h"
#include "base/ModelFile.h"
#include "decoder/DecodeUtteranceLatticeFaster.h"
#include "decoder/LatticeFasterDecoder.h"
#include "engine/KoreanPipeline.h"
#include "nnet/ModelFiles.h"

#include <stdexcept>

namespace offline_asr {

// The network is handed weight_buffer before this language's weights are in it. They are read at
// the end of the constructor, so no stage may run earlier.
KoreanLanguageModels::KoreanLanguageModels(const std::string& folder, OfflineAsrState& state)
    : NetworkStages(RecurrentNetwork(KoreanAcousticModel, state.resources.weight_buffer.get(),
        state.resources.recurrent_state, state.busy))
    , m_state(state)
{
    EngineResources& r = state.resources;
    const auto failed = r.table_errors.find("words.txt.ko");
    if (failed != r.table_errors.end())
        EESEN_ERR("KoreanLanguageModels") << "cannot load Korean: " << failed->second;
    if (!r.korean_words)
        EESEN_WARN("KoreanLanguageModels")
            << "the Korean word table " << folder << "words.txt.ko is missing: Korean recognizes no words";
    // Without a graph Korean recognizes nothing, as before; a graph that is
    // there must be one the decoder can use.
    const std::string graph = folder + "TLG.fst.ko";
    if (OptionalModelFilePresent(graph)) {
        m_graph = ReadConstFstGraph(graph, kGraphBufferBytes, 1);
        if (!m_graph)
            EESEN_ERR("KoreanLanguageModels")
                << "decoding graph " << graph << " is no const graph of standard arcs";
        // The decoder is given a raw pointer to the graph. m_graph is declared before m_decoder
        // and is therefore destroyed after it; keep that order.
        m_decoder =
            std::make_unique<eesen::LatticeFasterDecoder>(m_graph.get(), r.lattice_options, &state.busy);
        // Every input label must be a column of the scores.
        if (m_decoder->MaxInputLabel() > kKoreanScoreColumns)
            EESEN_ERR("KoreanLanguageModels")
                << "decoding graph " << graph << " has input label " << m_decoder->MaxInputLabel()
                << ", but the scores have " << kKoreanScoreColumns << " columns";
        m_decoder->StartDecoding();
    } else {
        EESEN_WARN("KoreanLanguageModels")
            << "the Korean decoding graph " << graph << " is missing: Korean recognizes nothing";
    }
    const std::string model = folder + "asr_model_ko";
    if (!ReadHalfTensorFile(model, r.weight_buffer.get(), kAcousticModelBufferFloats, KoreanAcousticModel))
        throw std::runtime_error("cannot read the acoustic model " + model);
}

KoreanLanguageModels::~KoreanLanguageModels() = default;

std::unique_ptr<DecodePipeline> KoreanLanguageModels::NewPipeline(std::uint8_t)
{
    return std::make_unique<KoreanPipeline>(m_state, *this, m_state.resources.logmel_filters);
}

// Call only when HasDecoder() is true: without a graph file m_decoder stays null. The same holds
// for Decode.
void KoreanLanguageModels::StartDecoding()
{
    m_decoder->StartDecoding();
}

std::string KoreanLanguageModels::Decode(const std::vector<KoreanScoreRow>& rows, int first_row)
{
    EngineResources& r = m_state.resources;
    // rows[0] is session row first_row, which must follow the last decoded row. With first_row 40
    // and 35 rows, end is 75 and rows 40 to 74 are written.
    const int end = first_row + int(rows.size());
    // The rows before first_row are not read again: the decoder goes on
    // from the frame where its last decode stopped.
    r.score_matrix.Resize(end, kKoreanScoreColumns, MatrixResizeMode::KeepData);
    for (int t = first_row; t < end; ++t) {
        const KoreanScoreRow& row = rows[std::size_t(t - first_row)];
        for (int j = 0; j < kKoreanScoreColumns; ++j)
            r.score_matrix(t, j) = row[std::size_t(j)];
    }
    // The rows reach the decoder through r.decodable, which OfflineAsrInit built over
    // r.score_matrix.
    return eesen::DecodeUtteranceLatticeFaster(
        *m_decoder, *r.decodable, r.korean_words.get(), 1.0, true, true);
}

std::string KoreanLanguageModels::Result(const ResultQuery& query)
{
    const int rows = m_state.final_frame_count;
    // The stored text is the answer while a session runs, while a start, switch or release has set
    // busy, when no final pass has left rows, or without a decoder.
    if (query.session_running || m_state.busy || rows == 0 || !m_decoder)
        return m_state.Text(OfflineAsrState::KoreanText);

    const std::vector<float> forward = m_state.forward_outputs;
    const std::vector<float> backward = m_state.backward_inputs;
    const std::vector<std::vector<float>> posteriors = Posteriors(forward.data(), backward.data(), rows);
    // Drops the search left by the partial decodes; the rows are numbered from 0 again below.
    m_decoder->StartDecoding();
    std::vector<KoreanScoreRow> scores;
    scores.reserve(posteriors.size());
    for (const std::vector<float>& row : posteriors)
        scores.push_back(KoreanScores(row));
    // busy may have been set while the posteriors were computed; the decode is then skipped and
    // the stored text returned. A decode that throws also leaves that text in place.
    if (!m_state.busy) {
        try {
            m_state.SetText(OfflineAsrState::KoreanText, Decode(scores, 0));
        } catch (const std::exception& e) {
            eesen::WarningLogLine("KoreanLanguageModels::Result", __FILE__, __LINE__).Stream()
                << "final decode failed: " << e.what();
        }
    }
    return m_state.Text(OfflineAsrState::KoreanText);
}

} // namespace offline_asr
