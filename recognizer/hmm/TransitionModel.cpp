/*
 * Loads the transition model and gives each transition a number. Read takes the topology first,
 * then a list of tuples that tie a phone's HMM state to its pdfs, and checks each against the
 * topology. BuildIdTables then treats the tuples as transition states numbered from 1 and gives
 * each a run of consecutive transition ids, one per outgoing transition. It uses the tuple fields
 * as indexes without testing the HMM state again, so it must run after those checks.
 */
#include "hmm/TransitionModel.h"

#include "base/BasicIo.h"
#include "base/Logging.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kaldi_chain {

namespace {

// A real model has some tens of thousands of transition ids; a file that
// asks for more is broken, and its tables are not worth gigabytes.
constexpr int64_t kMaxTransitionIds = int64_t(1) << 24;

} // namespace

void TransitionModel::Read(std::istream& is, bool binary)
{
    ExpectToken(is, binary, "<TransitionModel>");
    // Has to come before the tuples, which are validated against it.
    m_topology.Read(is, binary);
    std::string form;
    ReadToken(is, binary, &form);
    const bool tuples = form == "<Tuples>";
    if (!tuples && form != "<Triples>")
        KALDI_CHAIN_ERR("kaldi_chain::TransitionModel::Read")
            << "Reading TransitionModel object, expected <Tuples> or <Triples>, got " << form;
    int32_t count = 0;
    ReadBasicType(is, binary, &count);
    if (count < 0)
        KALDI_CHAIN_ERR("kaldi_chain::TransitionModel::Read")
            << "Reading TransitionModel object, negative tuple count " << count;
    m_tuples.clear();
    for (int32_t i = 0; i < count; ++i) {
        TransitionTuple t;
        ReadBasicType(is, binary, &t.phone);
        ReadBasicType(is, binary, &t.hmm_state);
        ReadBasicType(is, binary, &t.forward_pdf);
        // Triples store one pdf, which then serves the self loop too.
        if (tuples)
            ReadBasicType(is, binary, &t.self_loop_pdf);
        else
            t.self_loop_pdf = t.forward_pdf;
        // These would index the topology and size the score lookups later.
        const TopologyEntry& entry = m_topology.TopologyForPhone(t.phone);
        if (t.hmm_state < 0 || static_cast<size_t>(t.hmm_state) >= entry.size())
            KALDI_CHAIN_ERR("kaldi_chain::TransitionModel::Read")
                << "Reading TransitionModel object, tuple " << i << " has HMM state " << t.hmm_state
                << " outside the topology of phone " << t.phone;
        // The largest int32 is refused because BuildIdTables adds 1 to each pdf, which would
        // overflow.
        if (t.forward_pdf < 0 || t.self_loop_pdf < 0 || t.forward_pdf == std::numeric_limits<int32_t>::max()
            || t.self_loop_pdf == std::numeric_limits<int32_t>::max())
            KALDI_CHAIN_ERR("kaldi_chain::TransitionModel::Read")
                << "Reading TransitionModel object, tuple " << i << " has an invalid pdf id";
        m_tuples.push_back(t);
    }
    std::string closing;
    ReadToken(is, binary, &closing);
    BuildIdTables();
}

void TransitionModel::BuildIdTables()
{
    const size_t numStates = m_tuples.size();
    // Slot 0 is unused and the last slot marks the end, so state s owns the ids from firstId[s] up
    // to but not including firstId[s + 1]. Two tuples with 2 and 3 transitions give 0, 1, 3, 6.
    std::vector<int32_t> firstId(numStates + 2, 0);
    int32_t pdfCount = 0;
    int64_t nextId = 1;
    for (size_t s = 1; s <= numStates + 1; ++s) {
        firstId[s] = static_cast<int32_t>(nextId);
        if (s <= numStates) {
            const TransitionTuple& t = m_tuples[s - 1];
            pdfCount = std::max({pdfCount, t.forward_pdf + 1, t.self_loop_pdf + 1});
            nextId +=
                static_cast<int64_t>(m_topology.TopologyForPhone(t.phone)[t.hmm_state].transitions.size());
            // Tested in each round, so nextId fits the int32 cast at the top of the next one.
            if (nextId > kMaxTransitionIds)
                KALDI_CHAIN_ERR("kaldi_chain::TransitionModel::Read")
                    << "Reading TransitionModel object, more than " << kMaxTransitionIds << " transition ids";
        }
    }
    // Ids start at 1, so nextId is one more than their number and element 0 stays 0.
    std::vector<int32_t> idToState(static_cast<size_t>(nextId), 0);
    std::vector<int32_t> idToPdf(static_cast<size_t>(nextId), 0);
    for (size_t s = 1; s <= numStates; ++s) {
        const TransitionTuple& t = m_tuples[s - 1];
        const TopologyState& state = m_topology.TopologyForPhone(t.phone)[t.hmm_state];
        for (int32_t id = firstId[s]; id < firstId[s + 1]; ++id) {
            idToState[id] = static_cast<int32_t>(s);
            const size_t i = static_cast<size_t>(id - firstId[s]);
            // A transition back to its own state is the self loop. In state 0 with destinations 0
            // and 1, the first id gets the self loop pdf and the second the forward pdf.
            const bool selfLoop = i < state.transitions.size() && state.transitions[i].first == t.hmm_state;
            idToPdf[id] = selfLoop ? t.self_loop_pdf : t.forward_pdf;
        }
    }
    // Swapped in only when complete, so an error above leaves the previous id tables as they were.
    m_state_to_first_id.swap(firstId);
    m_id_to_state.swap(idToState);
    m_id_to_pdf.swap(idToPdf);
    m_pdf_count = pdfCount;
}

} // namespace kaldi_chain
