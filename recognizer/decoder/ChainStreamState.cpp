/*
 * Creates both slots empty, so either slot index is valid.
 */
#include "decoder/ChainStreamState.h"

ChainStreamState::ChainStreamState()
    : history_slots(2)
    , token_slots(2)
    , token_counts(2, 0)
{
}
