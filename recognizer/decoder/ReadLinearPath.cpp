/*
 * Follows a lattice that is one unbranched chain from its start to a final state, gathering
 * nonzero labels and the weight product, and refuses other shapes.
 */
#include "decoder/ReadLinearPath.h"

namespace eesen {

// Results build up in locals and reach the caller only on success, so a false return leaves the
// outputs untouched.
bool ReadLinearPath(const Lattice& lattice, std::vector<int32_t>* input_labels,
    std::vector<int32_t>* output_labels, fst::LatticeWeight* weight)
{
    Lattice::StateId state = lattice.Start();
    if (state == fst::kNoStateId) {
        if (input_labels)
            input_labels->clear();
        if (output_labels)
            output_labels->clear();
        // Without a start state there is no path, hence Zero rather than One, yet the call
        // succeeds.
        if (weight)
            *weight = fst::LatticeWeight::Zero();
        return true;
    }
    std::vector<int32_t> inputs;
    std::vector<int32_t> outputs;
    fst::LatticeWeight total = fst::LatticeWeight::One();
    // A path visits every state at most once, so more steps than states means
    // the lattice loops.
    const Lattice::StateId num_states = lattice.NumStates();
    for (Lattice::StateId steps = 0; steps <= num_states; ++steps) {
        const fst::LatticeWeight final_weight = lattice.Final(state);
        if (final_weight != fst::LatticeWeight::Zero()) {
            total = fst::Times(total, final_weight);
            // A final state with arcs could both end and continue, so the path would be ambiguous.
            if (lattice.NumArcs(state) != 0)
                return false;
            if (input_labels)
                input_labels->swap(inputs);
            if (output_labels)
                output_labels->swap(outputs);
            if (weight)
                *weight = total;
            return true;
        }
        if (lattice.NumArcs(state) != 1)
            return false;
        fst::ArcIterator<Lattice> arcs(lattice, state);
        const fst::LatticeArc& arc = arcs.Value();
        total = fst::Times(total, arc.weight);
        // Each side drops its own zeros: arcs 5:0, 0:7, 5:0 give inputs 5 5 and output 7.
        if (arc.ilabel != 0)
            inputs.push_back(arc.ilabel);
        if (arc.olabel != 0)
            outputs.push_back(arc.olabel);
        state = arc.nextstate;
    }
    return false;
}

} // namespace eesen
