#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "decoder/ChainDecoderConfig.h"
#include "decoder/ChainStreamState.h"
#include "decoder/Decoder.h"

class ChainDecoderCore;

// Streaming decoder of the chain acoustic model's scores: a one-best search
// over an HCLG graph whose input labels are transition ids and whose output
// labels are word ids. The engine creates one per loaded language.
class ChainStreamDecoder : public Decoder
{
public:
    // Loads the transition model (from the head of the model file), the word
    // table and the graph. Any of them missing or unreadable, or a graph arc
    // the model cannot score, ends the constructor with a runtime error.
    explicit ChainStreamDecoder(const ChainDecoderConfig& config);
    ~ChainStreamDecoder() override;

    ChainStreamDecoder(const ChainStreamDecoder&) = delete;
    ChainStreamDecoder& operator=(const ChainStreamDecoder&) = delete;

    // Decodes the rows state.score_rows points at (starting a new utterance
    // when state.first_chunk is set) and returns the best text of the whole
    // utterance so far when state.text_wanted is set, else the empty text.
    std::string DecodeChunk(ChainStreamState& state);

    int32_t PdfCount() const override;
    // Largest pdf id the graph can reach (-1 for none): score rows must hold
    // more values than that.
    int32_t MaxReachablePdf() const;

private:
    std::unique_ptr<ChainDecoderCore> m_core;
};
