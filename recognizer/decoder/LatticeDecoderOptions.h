#pragma once

#include <cstdint>

namespace eesen {

// Options of LatticeFasterDecoder with their defaults; the engine sets
// search_beam 10, max_active_tokens 700 and lattice_prune_beam 4.
struct LatticeDecoderOptions
{
    float search_beam = 16.0f;
    // At most this many tokens of a frame are expanded (ties aside).
    int32_t max_active_tokens = 2147483647;
    // At least this many tokens of a frame are expanded when there are that many.
    int32_t min_active_tokens = 200;
    // Links and tokens farther than this from the best path are pruned.
    float lattice_prune_beam = 10.0f;
    int32_t prune_every_frames = 25;
    bool build_word_lattice = true; // not read by the decoder
    // Added to the effective beam when a token-count limit decides the cut-off.
    float cutoff_margin = 0.5f;
    // Buckets per surviving token when the token hash grows.
    float hash_size_factor = 2.0f;
    // Pruning tolerance is lattice_prune_beam times this.
    float prune_delta_scale = 0.1f;

    // Throws (eesen error) on options the search cannot work with.
    void Check() const;
};

} // namespace eesen
