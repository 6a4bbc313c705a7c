#pragma once

#include <cstdint>
#include <string>

struct ChainStreamState;

// Base of the engine's stream decoders.
class Decoder
{
public:
    virtual ~Decoder() = default;
    // The base decodes nothing.
    virtual std::string Decode(ChainStreamState& state);
    // Number of pdfs the decoder's score rows are indexed by; 0 for the base.
    virtual int32_t PdfCount() const;
};
