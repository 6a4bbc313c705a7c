#pragma once

#include <cstdint>
#include <istream>
#include <utility>
#include <vector>

namespace kaldi_chain {

// One HMM state of a phone. A forward pdf class of -1 makes the state
// non-emitting.
struct TopologyState
{
    int32_t forward_pdf_class = -1;
    int32_t self_loop_pdf_class = -1;
    std::vector<std::pair<int32_t, float>> transitions; // (destination state, probability)
};

// The states of one phone's HMM, from 0; the last one is the phone's final
// state.
using TopologyEntry = std::vector<TopologyState>;

// The HMM topology of every phone, as stored at the head of a transition
// model.
class HmmTopology
{
public:
    // Reads either form and then runs Check(); every inconsistency is an
    // error (std::runtime_error).
    void Read(std::istream& is, bool binary);
    // Errors on an inconsistent topology; warns on a state whose outgoing
    // probabilities do not sum to 1 (within 0.01).
    void Check() const;

    // Error when the phone has no entry.
    const TopologyEntry& TopologyForPhone(int32_t phone) const;

    // Ascending after a text read.
    const std::vector<int32_t>& Phones() const { return m_phones; }
    // Indexed by phone: the entry index, -1 for a phone without one.
    const std::vector<int32_t>& PhoneToEntry() const { return m_phone_to_entry; }
    const std::vector<TopologyEntry>& Entries() const { return m_entries; }

private:
    void ReadText(std::istream& is);
    void ReadBinary(std::istream& is);

    std::vector<int32_t> m_phones;
    std::vector<int32_t> m_phone_to_entry;
    std::vector<TopologyEntry> m_entries;
};

} // namespace kaldi_chain
