#pragma once

#include <cstdint>
#include <string>

// What the engine fills in before it creates a ChainStreamDecoder for a
// language. The decoder copies what it needs and does not keep the struct.
struct ChainDecoderConfig
{
    std::string words_path; // OpenFst text symbol table of the graph's output labels
    std::string graph_path; // OpenFst const FST over the standard tropical arc
    std::string model_path; // model file that starts with the transition model
    int32_t beam = 10;
    int32_t max_active = 700;
    int32_t min_active = 1; // must stay below max_active

    // Throws (kaldi_chain error) when the beam is not positive or the token
    // limits are out of order.
    void Check() const;
};
