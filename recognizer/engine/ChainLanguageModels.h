#pragma once

#include "engine/ChainPipeline.h"
#include "engine/LanguageModels.h"
#include "engine/OfflineAsrLanguage.h"

#include <memory>
#include <string>

class ChainStreamDecoder;
class FeatureExtractor;

namespace offline_asr {

// English or Japanese: the time-delay network loaded into the engine's
// weight buffer, a chain decoder over the language's graph and, for English,
// the punctuation model.
class ChainLanguageModels : public LanguageModels, public ChainStages
{
public:
    // Reads the language's files from folder; throws when one is missing
    // or malformed.
    ChainLanguageModels(OfflineAsrLanguage language, const std::string& folder, OfflineAsrState& state);
    ~ChainLanguageModels() override;

    std::unique_ptr<DecodePipeline> NewPipeline(std::uint8_t mode) override;
    std::string Result(const ResultQuery& query) override;

    void ResetStream() override;
    void StartUtterance() override;
    std::vector<float> Features(const std::int16_t* samples) override;
    std::vector<std::vector<double>> Forward(
        const std::vector<std::vector<float>>& frames, int rows) override;
    std::string Decode(const std::vector<std::vector<double>>& rows) override;
    std::string Punctuate(const std::string& text) override;

private:
    const OfflineAsrLanguage m_language;
    OfflineAsrState& m_state;
    FeatureExtractor& m_extractor;
    std::unique_ptr<ChainStreamDecoder> m_decoder;
    std::vector<double> m_frame;
    std::vector<std::vector<double>> m_featureRow;
    std::vector<float> m_output;
};

} // namespace offline_asr
