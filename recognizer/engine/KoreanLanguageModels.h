#pragma once

#include "decoder/ReadConstFstGraph.h"
#include "engine/LanguageModels.h"
#include "engine/OfflineAsrState.h"
#include "engine/RecurrentNetwork.h"
#include "engine/RecurrentStages.h"

#include <memory>
#include <string>

namespace eesen {
class LatticeFasterDecoder;
}

namespace offline_asr {

// Korean: the recurrent model and, when "TLG.fst.ko" is present, the lattice
// decoder over that token graph with the word table of the engine.
class KoreanLanguageModels : public LanguageModels, public NetworkStages<KoreanStages>
{
public:
    KoreanLanguageModels(const std::string& folder, OfflineAsrState& state);
    ~KoreanLanguageModels() override;

    std::unique_ptr<DecodePipeline> NewPipeline(std::uint8_t mode) override;
    std::string Result(const ResultQuery& query) override;

    bool HasDecoder() const override { return m_decoder != nullptr; }
    void StartDecoding() override;
    std::string Decode(const std::vector<KoreanScoreRow>& rows, int first_row) override;

private:
    OfflineAsrState& m_state;
    std::unique_ptr<ConstGraph> m_graph;
    std::unique_ptr<eesen::LatticeFasterDecoder> m_decoder;
};

} // namespace offline_asr
