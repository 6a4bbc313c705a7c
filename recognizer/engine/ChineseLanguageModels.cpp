/*
 * Loads the Chinese models and turns network output into text. The constructor checks the token
 * tables held in the shared resources, then reads the language model, punctuation model and
 * weights. Mode 0 gets a pipeline that only accumulates network rows, so Result searches them
 * itself through FinalChineseText once the session has ended. Other modes get the segment
 * pipeline, which calls Search and Punctuate as it goes, and Result returns its text as it stands.
 */
#include "engine/ChineseLanguageModels.h"

#include "base/Logging.h"
#include "base/ModelFile.h"
#include "ctc/CtcPrefixBeamSearch.h"
#include "ctc/NgramScorer.h"
#include "engine/ChineseSegmentPipeline.h"
#include "engine/ChineseUtterancePipeline.h"
#include "engine/LanguageLoader.h"
#include "nnet/ModelFiles.h"
#include "punctuation/ChinesePunctuation.h"

#include <stdexcept>

namespace offline_asr {

namespace {

// The blank's probability is lowered before the final search of an
// utterance, which favours words over silence.
constexpr float kFinalBlankFactor = 0.25f;

// Used both to build the network and to read the weights, so small_chinese_model must be set
// before construction and not change during it.
const RecurrentModelLayout& ChineseLayout(const EngineResources& r)
{
    return r.small_chinese_model ? ChineseAcousticModelSmall : ChineseAcousticModelLarge;
}

// The tables OfflineAsrInit() read, checked before anything is loaded.
const EngineResources& CheckedTokens(const EngineResources& r)
{
    // table_errors maps a file name to its message; a table that failed to read stops the load
    // only here, when Chinese is wanted.
    for (const char* name : {"vocab.txt_ch", "pinyin2word"}) {
        const auto failed = r.table_errors.find(name);
        if (failed != r.table_errors.end())
            EESEN_ERR("ChineseLanguageModels") << "cannot load Chinese: " << failed->second;
    }
    // The word map is read when it is there; without it the search finds no
    // words, as it always has, but says so.
    if (r.token_to_words.empty())
        EESEN_WARN("ChineseLanguageModels") << "pinyin2word is missing or holds no tokens: Chinese recognizes no words";
    // The search gets the posterior rows and this list side by side, so there must be one token
    // for each class.
    if (r.token_list.size() != std::size_t(kChineseClasses))
        throw std::runtime_error("vocab.txt_ch holds " + std::to_string(r.token_list.size())
            + " tokens, the model " + std::to_string(kChineseClasses) + " classes");
    return r;
}

} // namespace

// CheckedTokens runs inside the base initializer, so bad tables throw before the network is built.
// The network is handed weight_buffer before it is filled; the constructor body reads the weights
// into it.
ChineseLanguageModels::ChineseLanguageModels(const std::string& folder, OfflineAsrState& state)
    : NetworkStages(RecurrentNetwork(ChineseLayout(CheckedTokens(state.resources)),
        state.resources.weight_buffer.get(), state.resources.recurrent_state, state.busy))
    , m_state(state)
{
    EngineResources& r = state.resources;
    // The small files first, so that a broken one is found before
    // megabytes of weights are read.
    const std::string lm = folder + "text.trie.klm_ch";
    // Without the file m_scorer stays null, and Search runs with no language model.
    if (OptionalModelFilePresent(lm))
        m_scorer = std::make_unique<NgramScorer>(kCtcLmAlpha, kCtcLmBeta, lm, r.token_list);
    if (!LoadChinesePunctuationModel(folder, r.punctuation_buffer.get(), kPunctuationBufferFloats))
        EESEN_ERR("ChineseLanguageModels")
            << "cannot read the Chinese punctuation model " << folder << "capt_model_ch";
    const std::string model = folder + "asr_model_ch";
    if (!ReadHalfTensorFile(model, r.weight_buffer.get(), kAcousticModelBufferFloats, ChineseLayout(r)))
        throw std::runtime_error("cannot read the acoustic model " + model);
}

// Defined here because the header only forward-declares NgramScorer, which unique_ptr must see
// complete to delete.
ChineseLanguageModels::~ChineseLanguageModels() = default;

std::unique_ptr<DecodePipeline> ChineseLanguageModels::NewPipeline(std::uint8_t mode)
{
    if (mode == 0)
        return std::make_unique<ChineseUtterancePipeline>(m_state, *this, m_state.resources.logmel_filters);
    return std::make_unique<ChineseSegmentPipeline>(
        m_state, *this, m_state.resources.logmel_filters, CurrentSpeechDecision(m_state));
}

std::string ChineseLanguageModels::Result(const ResultQuery& query)
{
    // Also keeps a query during a running utterance session away from the accumulators, which the
    // decode thread is still writing.
    if (query.session_running || query.mode != 0)
        return m_state.Text(OfflineAsrState::ChineseText);

    // The session has ended: its thread wrote the accumulators and is gone.
    return FinalChineseText(
        *this, m_state.forward_outputs, m_state.backward_inputs, m_state.final_frame_count);
}

std::string FinalChineseText(
    ChineseStages& stages, const std::vector<float>& forward, const std::vector<float>& backward, int rows)
{
    // Posteriors returns its own rows and the accumulators are const here, so the scaling below
    // does not build up when the result is queried again.
    std::vector<std::vector<float>> posteriors = stages.Posteriors(forward.data(), backward.data(), rows);
    // Class 0 is the blank: 0.8 becomes 0.2, so a class at 0.15 comes much closer. The rows are
    // not normalized again and no longer sum to 1.
    for (std::vector<float>& row : posteriors) {
        if (!row.empty())
            row[0] *= kFinalBlankFactor;
    }
    std::string best;
    if (!stages.Search(posteriors, best))
        return std::string();
    return stages.PunctuateWhole(best);
}

bool ChineseLanguageModels::Search(const std::vector<std::vector<float>>& posteriors, std::string& best)
{
    const EngineResources& r = m_state.resources;
    // Needs posteriors over the same classes as token_list; a null scorer is passed when no
    // language model was loaded.
    const std::vector<BeamResult> results = CtcPrefixBeamSearch(
        posteriors, r.token_list, r.token_to_words, CtcSearchOptions(), m_scorer.get(), &m_state.busy);
    if (results.empty())
        return false;
    // The first result is taken as the best one. On failure best is left as it was.
    best = results.front().second;
    return true;
}

std::pair<std::string, std::string> ChineseLanguageModels::Punctuate(const std::string& text)
{
    return PunctuateChinese(text);
}

std::string ChineseLanguageModels::PunctuateWhole(const std::string& text)
{
    return PunctuateChineseWhole(text);
}

} // namespace offline_asr
