#pragma once

#include "hmm/HmmTopology.h"

#include <cstdint>
#include <istream>
#include <vector>

namespace kaldi_chain {

// One transition state: a phone's HMM state with the pdfs of its forward
// transitions and its self-loop.
struct TransitionTuple
{
    int32_t phone = 0;
    int32_t hmm_state = 0;
    int32_t forward_pdf = 0;
    int32_t self_loop_pdf = 0;
};

// The head of a chain model file: the topology, the transition tuples and the
// tables from transition id to transition state and to pdf. Transition
// states and transition ids are numbered from 1; entry 0 of each table is
// unused. The ids of one transition state follow the order of its HMM
// state's transitions; the one leading back to the state itself is its
// self-loop and scores with the self-loop pdf.
class TransitionModel
{
public:
    // Reads "<TransitionModel>", the topology, the tuples and one closing
    // token; nothing after that. Every tuple must name a covered phone, a
    // state of that phone's entry and non-negative pdfs.
    void Read(std::istream& is, bool binary);

    const HmmTopology& Topology() const { return m_topology; }
    const std::vector<TransitionTuple>& Tuples() const { return m_tuples; }

    // One more than the largest pdf of any tuple; 0 without tuples.
    int32_t PdfCount() const { return m_pdf_count; }
    // Valid ids are 1 .. NumTransitionIds().
    int32_t NumTransitionIds() const { return static_cast<int32_t>(m_id_to_pdf.size()) - 1; }
    // Unchecked: id must be valid.
    int32_t TransitionIdToPdf(int32_t id) const { return m_id_to_pdf[id]; }
    int32_t TransitionIdToTransitionState(int32_t id) const { return m_id_to_state[id]; }
    // Indexed by transition id (entry 0 unused), for the decoder's inner loop.
    const std::vector<int32_t>& IdToPdfTable() const { return m_id_to_pdf; }
    // Entry s: first id of transition state s; entry tuple count + 1: one past the last id.
    const std::vector<int32_t>& StateToFirstIdTable() const { return m_state_to_first_id; }

private:
    void BuildIdTables();

    HmmTopology m_topology;
    std::vector<TransitionTuple> m_tuples;
    std::vector<int32_t> m_state_to_first_id;
    std::vector<int32_t> m_id_to_state{0};
    std::vector<int32_t> m_id_to_pdf{0};
    int32_t m_pdf_count = 0;
};

} // namespace kaldi_chain
