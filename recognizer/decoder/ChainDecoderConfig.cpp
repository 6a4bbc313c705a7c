/*
 * Rejects options the search cannot work with; min_active must lie between 0 and max_active - 1,
 * so max_active is at least 1.
 */
#include "decoder/ChainDecoderConfig.h"

#include "base/Logging.h"

void ChainDecoderConfig::Check() const
{
    if (beam <= 0 || min_active < 0 || min_active >= max_active)
        KALDI_CHAIN_ERR("ChainDecoderConfig::Check")
            << "Invalid chain decoder options: beam " << beam << ", max-active " << max_active
            << ", min-active " << min_active;
}
