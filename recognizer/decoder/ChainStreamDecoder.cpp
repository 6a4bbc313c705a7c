/*
 * Forwards each call to the decoder core, whose models are loaded before the constructor returns.
 * A chunk always advances the search, wanted or not.
 */
#include "decoder/ChainStreamDecoder.h"

#include "decoder/ChainDecoderCore.h"

ChainStreamDecoder::ChainStreamDecoder(const ChainDecoderConfig& config)
    : m_core(std::make_unique<ChainDecoderCore>())
{
    m_core->LoadModels(config);
}

// Defined here because unique_ptr needs the complete core type to delete it.
ChainStreamDecoder::~ChainStreamDecoder() = default;

std::string ChainStreamDecoder::DecodeChunk(ChainStreamState& state)
{
    m_core->AdvanceChunk(state);
    if (!state.text_wanted)
        return std::string();
    return m_core->BestHypothesisText(state);
}

int32_t ChainStreamDecoder::PdfCount() const
{
    return m_core->PdfCount();
}

int32_t ChainStreamDecoder::MaxReachablePdf() const
{
    return m_core->MaxReachablePdf();
}
