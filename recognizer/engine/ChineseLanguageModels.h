#pragma once

#include "engine/LanguageModels.h"
#include "engine/OfflineAsrState.h"
#include "engine/RecurrentNetwork.h"
#include "engine/RecurrentStages.h"

#include <memory>
#include <string>

class NgramScorer;

namespace offline_asr {

// Chinese: the recurrent model (small or large by the size of its file),
// the CTC search with the n-gram model when one is present, punctuation.
class ChineseLanguageModels : public LanguageModels, public NetworkStages<ChineseStages>
{
public:
    // Throws when the token list does not match the model's classes or a
    // model file cannot be read.
    ChineseLanguageModels(const std::string& folder, OfflineAsrState& state);
    ~ChineseLanguageModels() override;

    std::unique_ptr<DecodePipeline> NewPipeline(std::uint8_t mode) override;
    std::string Result(const ResultQuery& query) override;

    bool Search(const std::vector<std::vector<float>>& posteriors, std::string& best) override;
    std::pair<std::string, std::string> Punctuate(const std::string& text) override;
    std::string PunctuateWhole(const std::string& text) override;
    int HiddenSize() const override { return m_network.HiddenSize(); }

private:
    OfflineAsrState& m_state;
    std::unique_ptr<NgramScorer> m_scorer;
};

} // namespace offline_asr
