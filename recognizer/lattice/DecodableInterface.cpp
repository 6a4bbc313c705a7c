/*
 * Reports an error when a score source without its own frame count is asked.
 */
#include "lattice/DecodableInterface.h"

#include "base/Logging.h"

namespace eesen {

int32_t DecodableInterface::NumFramesReady() const
{
    EESEN_ERR("eesen::DecodableInterface::NumFramesReady")
        << "NumFramesReady() not implemented for this decodable type.";
    return -1;
}

} // namespace eesen
