/*
 * Loads the English or Japanese models and serves as the stages that ChainPipeline calls. For each
 * chunk, Features makes the input rows, Forward turns them into scores and Decode turns those into
 * text. Network, decoder state and texts live in the shared OfflineAsrState, while the decoder
 * itself belongs to this object. Pipelines from NewPipeline keep a reference to this object, so it
 * must outlive them. Result reads the texts they leave and does the finishing that depends on
 * language and mode.
 */
#include "engine/ChainLanguageModels.h"

#include "base/Logging.h"
#include "ctc/ResultText.h"
#include "decoder/ChainStreamDecoder.h"
#include "engine/LanguageLoader.h"
#include "features/FeatureExtractor.h"
#include "nnet/ModelFiles.h"
#include "punctuation/ChinesePunctuation.h"
#include "punctuation/EnglishPunctuation.h"

#include <stdexcept>

namespace offline_asr {

namespace {

constexpr std::size_t kEnglishModelFloats = 12210102;
constexpr std::size_t kJapaneseModelFloats = 12270743;
// Features reads this many samples from its pointer, so the caller must have them all in the
// buffer.
constexpr int kAnalysisFrameSamples = 400;

} // namespace

ChainLanguageModels::ChainLanguageModels(
    OfflineAsrLanguage language, const std::string& folder, OfflineAsrState& state)
    : m_language(language)
    , m_state(state)
    , m_extractor(language == kOfflineAsrJapanese ? MfccExtractor40 : MfccExtractor13)
{
    EngineResources& r = state.resources;
    const bool english = language == kOfflineAsrEnglish;
    if (english && !LoadEnglishPunctuationModel(folder, r.punctuation_buffer.get(), kPunctuationBufferFloats))
        EESEN_ERR("ChainLanguageModels")
            << "cannot read the English punctuation model " << folder << "capt_model_en";

    // The decoder's files first: they are small, so a broken one is found
    // before tens of megabytes of weights are read.
    ChainDecoderConfig& config = r.chain_config;
    config.beam = english ? 10 : 14;
    config.max_active = english ? 700 : 2500;
    // The names are appended to folder as they are, so folder has to end with a path separator.
    config.model_path = folder + (english ? "final.mdl" : "final.mdl_jp");
    config.words_path = folder + (english ? "words.txt.en" : "words.txt.jp");
    config.graph_path = folder + (english ? "HCLG.fst" : "HCLG.fst_jp");
    m_decoder = std::make_unique<ChainStreamDecoder>(config);
    const std::string model = folder + (english ? "asr_model_en" : "asr_model_jp");
    const std::size_t floats = english ? kEnglishModelFloats : kJapaneseModelFloats;
    // Pdf ids count from 0, so with N outputs the highest id the graph may reach is N - 1.
    const int outputs = english ? TdnnAcousticModel::kEnglishOutputs : TdnnAcousticModel::kJapaneseOutputs;
    // The network's rows are what the graph's arcs are scored with.
    if (m_decoder->MaxReachablePdf() >= outputs)
        EESEN_ERR("ChainLanguageModels")
            << "decoding graph " << config.graph_path << " reaches pdf id " << m_decoder->MaxReachablePdf()
            << ", but the acoustic model " << model << " scores " << outputs << " pdfs";
    if (!r.tdnn.LoadFloatModel(model, r.weight_buffer.get(), kAcousticModelBufferFloats, floats, outputs))
        throw std::runtime_error("cannot read the acoustic model " + model);
    // Has to agree with the width of the rows from Features, which is set by the extractor picked
    // in the initializer list.
    r.tdnn.SetInputDim(english ? 13 : 40);
}

// Defined here because the header only forward-declares ChainStreamDecoder, and unique_ptr needs
// the complete type to delete it.
ChainLanguageModels::~ChainLanguageModels() = default;

std::unique_ptr<DecodePipeline> ChainLanguageModels::NewPipeline(std::uint8_t mode)
{
    // Japanese has no segment mode: mode is ignored and the session is one utterance.
    if (m_language == kOfflineAsrJapanese)
        return std::make_unique<ChainPipeline>(m_state, *this, OfflineAsrState::JapaneseText, false, nullptr);
    const bool segments = mode != 0;
    return std::make_unique<ChainPipeline>(m_state, *this, OfflineAsrState::EnglishText, segments,
        segments ? CurrentSpeechDecision(m_state) : nullptr);
}

std::string ChainLanguageModels::Result(const ResultQuery& query)
{
    if (m_language == kOfflineAsrJapanese)
        return JoinWithoutSpaces(m_state.Text(OfflineAsrState::JapaneseText));
    std::string finished;
    std::string live;
    {
        // ChainPipeline::Pass moves a finished segment from the live to the finished text under
        // this mutex. Reading both slots under one lock keeps that segment from being missed or
        // returned twice.
        std::lock_guard<std::mutex> lock(m_state.audio_mutex);
        finished = m_state.texts[OfflineAsrState::EnglishText];
        live = m_state.texts[OfflineAsrState::EnglishLiveText];
    }
    // Segment mode has punctuated its finished text already, and a running session gets its text
    // as it stands. Only an ended English utterance goes on to the steps below.
    if (query.session_running || query.mode != 0)
        return finished + live;
    // A spelled-out utterance ("a b c") reads as one word.
    std::string joined;
    if (JoinIfSingleCharTokens(finished, &joined))
        return joined;
    return PunctuateEnglish(finished);
}

void ChainLanguageModels::ResetStream()
{
    m_state.resources.tdnn.ResetStream();
}

void ChainLanguageModels::StartUtterance()
{
    // Only sets a flag; the decoder meets it on the next Decode call, which passes this same
    // chain_state.
    m_state.resources.chain_state.first_chunk = true;
}

std::vector<float> ChainLanguageModels::Features(const std::int16_t* samples)
{
    // Widens the samples to double without scaling them; m_frame and m_featureRow are members, so
    // their storage is reused between frames.
    m_frame.assign(samples, samples + kAnalysisFrameSamples);
    const int width = m_extractor.CepstrumCount();
    if (!m_extractor.ComputeFeatures(m_frame, 1, width, m_featureRow))
        throw std::runtime_error("no features for an analysis frame");
    return std::vector<float>(m_featureRow[0].begin(), m_featureRow[0].end());
}

std::vector<std::vector<double>> ChainLanguageModels::Forward(
    const std::vector<std::vector<float>>& frames, int rows)
{
    TdnnAcousticModel& tdnn = m_state.resources.tdnn;
    const std::size_t width = std::size_t(tdnn.OutputDim());
    m_output.assign(std::size_t(rows) * width, 0.0f);
    // With 0 rows the network is not run and the result is empty, which happens when a final pass
    // has no output due.
    if (rows > 0 && !tdnn.TdnnForwardChunk(frames, rows, m_output.data(), m_output.size()))
        throw std::runtime_error("the acoustic model refused a chunk");
    std::vector<std::vector<double>> out(static_cast<std::size_t>(rows));
    // m_output is one flat block: with a width of 3, row 1 is copied from elements 3 to 5.
    for (int r = 0; r < rows; ++r)
        out[std::size_t(r)].assign(m_output.begin() + std::ptrdiff_t(std::size_t(r) * width),
            m_output.begin() + std::ptrdiff_t(std::size_t(r + 1) * width));
    return out;
}

std::string ChainLanguageModels::Decode(const std::vector<std::vector<double>>& rows)
{
    ChainStreamState& chain = m_state.resources.chain_state;
    chain.score_rows = &rows;
    chain.text_wanted = true;
    std::string text = m_decoder->DecodeChunk(chain);
    // chain_state outlives the caller's rows, so the borrowed pointer is dropped once the chunk is
    // decoded.
    chain.score_rows = nullptr;
    return text;
}

std::string ChainLanguageModels::Punctuate(const std::string& text)
{
    return PunctuateEnglish(text);
}

} // namespace offline_asr
