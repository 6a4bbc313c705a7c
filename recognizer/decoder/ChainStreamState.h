#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One token of the chain decoder's one-best search: its accumulated cost
// (tropical, lower is better) and its graph state.
struct ChainToken
{
    float cost = 0.0f;
    int32_t state = 0;
};

// The chain decoder's per-process search state, owned by the engine and
// handed to every ChainStreamDecoder::DecodeChunk call. Two slots swap roles
// every frame; lists are refilled from index 0 and only ever grow, so a
// running utterance does no per-frame allocation once the lists are warm.
struct ChainStreamState
{
    ChainStreamState();

    // Set by the caller at the start of each utterance; the decoder clears it
    // once it has seeded the search.
    bool first_chunk = true;
    // When set, DecodeChunk returns the best text after the chunk.
    bool text_wanted = false;
    // The caller's chunk: one row per frame, one log-likelihood per pdf id.
    // Not owned; must stay valid during DecodeChunk.
    const std::vector<std::vector<double>>* score_rows = nullptr;

    // Parallel to token_slots: a token's output-label history, each label
    // written as a space and the label in decimal (" 12 7").
    std::vector<std::vector<std::string>> history_slots;
    std::vector<std::vector<ChainToken>> token_slots;
    // Only the first token_counts[s] entries of slot s are valid.
    std::vector<int32_t> token_counts;
    std::vector<float> cost_scratch;
    int32_t current_slot = 0; // the other slot is the next slot
};
