/*
 * Refuses option values the search cannot run with and lists the options in one error. The float
 * tests are negated comparisons because NaN fails every comparison and so is refused too.
 */
#include "decoder/LatticeDecoderOptions.h"

#include "base/Logging.h"

namespace eesen {

void LatticeDecoderOptions::Check() const
{
    // min_active_tokens may equal max_active_tokens; prune_every_frames must be positive because
    // DecodeFrames divides by it.
    if (!(search_beam > 0.0f) || max_active_tokens <= 1 || min_active_tokens < 0
        || min_active_tokens > max_active_tokens || !(lattice_prune_beam > 0.0f) || prune_every_frames <= 0
        || !(cutoff_margin >= 0.0f) || !(hash_size_factor >= 1.0f) || !(prune_delta_scale > 0.0f)
        || !(prune_delta_scale < 1.0f))
        EESEN_ERR("eesen::LatticeDecoderOptions::Check")
            << "Invalid lattice decoder options: beam " << search_beam << ", max-active " << max_active_tokens
            << ", min-active " << min_active_tokens << ", lattice-beam " << lattice_prune_beam
            << ", prune-interval " << prune_every_frames << ", beam-delta " << cutoff_margin
            << ", hash-ratio " << hash_size_factor << ", prune-scale " << prune_delta_scale;
}

} // namespace eesen
