#pragma once

#include <cstdint>
#include <vector>

#include "decoder/LatticeFasterDecoder.h"

namespace eesen {

// Reads a lattice that is one path: from the start state, every state has
// exactly one arc until a final state without arcs. Collects the non-zero
// input and output labels and the path's total weight (including the final
// weight); any output may be null. A lattice without a start state gives empty
// labels, weight Zero() and true. Anything that is not one path (a branch, a
// dead end, a cycle) gives false and leaves the outputs untouched.
bool ReadLinearPath(const Lattice& lattice, std::vector<int32_t>* input_labels,
    std::vector<int32_t>* output_labels, fst::LatticeWeight* weight);

} // namespace eesen
