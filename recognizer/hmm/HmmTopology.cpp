/*
 * Loads an HMM topology from a text or binary stream, validates it and looks up the states of a
 * phone. Read takes the opening token and hands over to ReadText or ReadBinary, which fill the
 * same three members: the phone list, the table from phone to entry index, and the entries. Phones
 * with the same HMM share one entry through that table. Check runs after either reader, and
 * TopologyForPhone relies on the tables it has passed. The members are filled in place, so a read
 * that fails can leave them partly replaced.
 */
#include "hmm/HmmTopology.h"

#include "base/BasicIo.h"
#include "base/Logging.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kaldi_chain {

namespace {

// Phone numbers index a table; a model's phone set is a few hundred or
// thousand, so anything beyond this is a broken file, not an allocation to
// make.
constexpr int32_t kMaxPhone = 1 << 20;

// A negative count would otherwise just skip its loop and pass for an empty list, with the error
// surfacing later and far from its cause.
void CheckCount(int32_t count, const char* what)
{
    if (count < 0)
        KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read")
            << "Reading HmmTopology object, negative " << what << " " << count;
}

} // namespace

void HmmTopology::Read(std::istream& is, bool binary)
{
    ExpectToken(is, binary, "<Topology>");
    if (binary)
        ReadBinary(is);
    else
        ReadText(is);
    // The readers check mainly the syntax. The relations between phones, entries and states are
    // tested here, for the binary form above all, whose phone table is taken as stored.
    Check();
}

// Parses entries made of a phone list followed by numbered states. The phone table is not part of
// the text form and is built here: if the first entry lists phones 2 and 5, the table becomes -1,
// -1, 0, -1, -1, 0.
void HmmTopology::ReadText(std::istream& is)
{
    const bool binary = false;
    m_phones.clear();
    m_phone_to_entry.clear();
    m_entries.clear();
    std::string word;
    while (is >> word) {
        if (word == "</Topology>")
            break;
        if (word != "<TopologyEntry>")
            KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read")
                << "Reading HmmTopology object, expected </Topology> or <TopologyEntry>, got " << word;
        ExpectToken(is, binary, "<ForPhones>");
        std::vector<int32_t> phones;
        // Each item is read as a word first, because the list has no count and ends with a token
        // that is not a number.
        for (;;) {
            std::string s;
            is >> s;
            if (is.fail())
                KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read")
                    << "Reading HmmTopology object, unexpected end of file while expecting phones.";
            if (s == "</ForPhones>")
                break;
            int32_t phone = 0;
            if (!StringToInt32(s, &phone))
                KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read") << "Reading HmmTopology object, expected "
                                                                  << "integer, got instead " << s;
            phones.push_back(phone);
        }

        TopologyEntry entry;
        std::string token;
        // From here on token holds the next token not yet handled. Each branch below reads one
        // ahead before it finishes, and the loops depend on that.
        ReadToken(is, binary, &token);
        while (token != "</TopologyEntry>") {
            if (token != "<State>")
                KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read")
                    << "Expected </TopologyEntry> or <State>, got instead " << token;
            int32_t state = 0;
            ReadBasicType(is, binary, &state);
            // States must be numbered 0, 1, 2 and so on, so that a state's number is also its
            // index in the entry. Transition destinations are used as such indexes.
            if (static_cast<size_t>(state) != entry.size() || state < 0)
                KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read")
                    << "States are expected to be in order from zero, expected " << entry.size() << ", got "
                    << state;
            // A state with no pdf class token keeps the default of -1 for both classes and is
            // therefore non-emitting.
            TopologyState topologyState;
            ReadToken(is, binary, &token);
            // A single class serves both the forward transitions and the self loop.
            if (token == "<PdfClass>") {
                int32_t pdfClass = 0;
                ReadBasicType(is, binary, &pdfClass);
                topologyState.forward_pdf_class = pdfClass;
                topologyState.self_loop_pdf_class = pdfClass;
                ReadToken(is, binary, &token);
                // The token would be refused further down in any case; testing it here gives a
                // message that names the cause.
                if (token == "<SelfLoopPdfClass>")
                    KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read")
                        << "pdf classes should be defined using <PdfClass> "
                        << "or <ForwardPdfClass>/<SelfLoopPdfClass> pair";
            } else if (token == "<ForwardPdfClass>") {
                ReadBasicType(is, binary, &topologyState.forward_pdf_class);
                ReadToken(is, binary, &token); // <SelfLoopPdfClass>
                ReadBasicType(is, binary, &topologyState.self_loop_pdf_class);
                ReadToken(is, binary, &token);
            }
            while (token == "<Transition>") {
                int32_t destination = 0;
                float probability = 0;
                ReadBasicType(is, binary, &destination);
                ReadBasicType(is, binary, &probability);
                // The file order is kept because TransitionModel numbers its transition ids by
                // position in this list.
                topologyState.transitions.emplace_back(destination, probability);
                ReadToken(is, binary, &token);
            }
            // Also caught early for the sake of a clearer message than the general one below.
            if (token == "<Final>")
                KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read")
                    << "You are trying to read old-format topology with new Kaldi.";
            if (token != "</State>")
                KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read")
                    << "Reading HmmTopology,  unexpected token " << token;
            entry.push_back(std::move(topologyState));
            ReadToken(is, binary, &token);
        }

        // Taken before the push, so it is the position the entry is about to get.
        const int32_t index = static_cast<int32_t>(m_entries.size());
        m_entries.push_back(std::move(entry));
        for (size_t i = 0; i < phones.size(); ++i) {
            const int32_t phone = phones[i];
            // A negative or absurd phone would index (or size) the table below.
            if (phone < 0 || phone > kMaxPhone)
                KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read")
                    << "Reading HmmTopology object, phone " << phone << " out of range";
            // Grows the table just far enough and marks the gaps as phones without an entry. The
            // range test above limits it to kMaxPhone + 1 elements.
            if (static_cast<size_t>(phone) >= m_phone_to_entry.size())
                m_phone_to_entry.resize(static_cast<size_t>(phone) + 1, -1);
            // The table is filled as the list is walked, so this also refuses a phone that is
            // repeated within one entry.
            if (m_phone_to_entry[phone] != -1)
                KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Read")
                    << "Phone with index " << i << " appears in multiple topology entries.";
            m_phone_to_entry[phone] = index;
            m_phones.push_back(phone);
        }
    }
    // Entries may list their phones in any order. There are no duplicates left at this point.
    std::sort(m_phones.begin(), m_phones.end());
}

// Reads the phone list, the ready-made phone table and then the entries, each as a state count
// followed by its states. The phones stay in file order, and the agreement of the table with the
// entries is left to Check.
void HmmTopology::ReadBinary(std::istream& is)
{
    const bool binary = true;
    ReadIntegerVector(is, binary, &m_phones);
    ReadIntegerVector(is, binary, &m_phone_to_entry);
    int32_t entryCount = 0;
    ReadBasicType(is, binary, &entryCount);
    // A count of -1 is a marker: the real count follows, and each state stores two pdf classes. So
    // -1, 3 means three entries with separate classes, and a plain 3 means three entries with one
    // class per state. This has to be tested before CheckCount, which would reject the marker, and
    // does reject a second negative value.
    const bool separateSelfLoops = entryCount == -1;
    if (separateSelfLoops)
        ReadBasicType(is, binary, &entryCount);
    CheckCount(entryCount, "entry count");
    // Counts are not trusted for allocation: everything grows with the data
    // actually read, and a short file fails at its end.
    m_entries.clear();
    for (int32_t e = 0; e < entryCount; ++e) {
        m_entries.emplace_back();
        // The reference stays valid because m_entries does not grow again until the next round.
        // The same holds for state within entry.
        TopologyEntry& entry = m_entries.back();
        int32_t stateCount = 0;
        ReadBasicType(is, binary, &stateCount);
        CheckCount(stateCount, "state count");
        for (int32_t s = 0; s < stateCount; ++s) {
            entry.emplace_back();
            TopologyState& state = entry.back();
            ReadBasicType(is, binary, &state.forward_pdf_class);
            // With a single stored class the self loop shares the forward one, as with <PdfClass>
            // in the text form.
            if (separateSelfLoops)
                ReadBasicType(is, binary, &state.self_loop_pdf_class);
            else
                state.self_loop_pdf_class = state.forward_pdf_class;
            int32_t transitionCount = 0;
            ReadBasicType(is, binary, &transitionCount);
            CheckCount(transitionCount, "transition count");
            for (int32_t t = 0; t < transitionCount; ++t) {
                int32_t destination = 0;
                float probability = 0;
                ReadBasicType(is, binary, &destination);
                ReadBasicType(is, binary, &probability);
                state.transitions.emplace_back(destination, probability);
            }
        }
    }
    // ReadText consumes this token as the end of its loop, so after either form the stream stands
    // behind it.
    ExpectToken(is, binary, "</Topology>");
}

// Follows each phone to its entry first, then examines the entries one by one. The first violation
// ends the check with an error; only the probability sums give a mere warning.
void HmmTopology::Check() const
{
    if (m_entries.empty() || m_phones.empty() || m_phone_to_entry.empty())
        KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check") << "HmmTopology::Check(), empty object.";
    std::vector<bool> used(m_entries.size(), false);
    for (int32_t phone : m_phones) {
        // The unsigned casts turn a negative number into a huge one, -1 into 4294967295, so one
        // comparison covers both ends of the range. The first test must stay first, as it guards
        // the index used in the second.
        if (static_cast<uint32_t>(phone) >= m_phone_to_entry.size()
            || static_cast<uint32_t>(m_phone_to_entry[phone]) >= m_entries.size())
            KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                << "HmmTopology::Check(), phone has no valid index.";
        used[m_phone_to_entry[phone]] = true;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const TopologyEntry& entry = m_entries[i];
        if (!used[i])
            KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                << "HmmTopoloy::Check(), entry with no corresponding phones.";
        const size_t numStates = entry.size();
        // The smallest entry has one emitting state and the final state. This also makes the calls
        // of back() and numStates - 1 below valid.
        if (numStates < 2)
            KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                << "HmmTopology::Check(), cannot only have one state (i.e., must have at least one emitting "
                   "state).";
        if (!entry.back().transitions.empty())
            KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                << "HmmTopology::Check(), last state must have no transitions.";
        if (entry.back().forward_pdf_class != -1)
            KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                << "HmmTopology::Check(), last state must not be emitting.";
        // Gathered over the transitions of the whole entry, so it can be judged only after the
        // state loop has finished.
        std::vector<bool> hasInput(numStates, false);
        std::vector<int32_t> seenClasses;
        for (size_t j = 0; j < numStates; ++j) {
            const TopologyState& state = entry[j];
            // Only emitting states contribute classes; the -1 of the others would break the
            // contiguity test below.
            if (state.forward_pdf_class != -1) {
                seenClasses.push_back(state.forward_pdf_class);
                seenClasses.push_back(state.self_loop_pdf_class);
            }
            float total = 0.0f;
            // Starts afresh for each state: two states may lead to the same destination, but one
            // state may not list it twice.
            std::vector<bool> destinationUsed(numStates, false);
            for (const auto& transition : state.transitions) {
                const int32_t destination = transition.first;
                const float probability = transition.second;
                total += probability;
                // Written as a negated comparison so that a NaN is refused as well.
                if (!(probability > 0.0f))
                    KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                        << "HmmTopology::Check(), negative or zero transition prob.";
                // A negative destination becomes a huge value in the cast and cannot match here;
                // the range test that follows reports it.
                if (static_cast<size_t>(destination) == numStates - 1 && state.forward_pdf_class == -1)
                    KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                        << "We do not allow any state to be nonemitting and have a transition to the "
                           "final-state "
                           "(this would stop the SplitToPhones function from identifying the last state of a "
                           "phone.";
                // Must come before the destination is used as an index into the two vectors below.
                if (destination < 0 || static_cast<size_t>(destination) >= numStates)
                    KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                        << "HmmTopology::Check(), invalid dest state " << destination;
                if (destinationUsed[destination])
                    KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                        << "HmmTopology::Check(), duplicate transition found.";
                destinationUsed[destination] = true;
                hasInput[destination] = true;
            }
            // The final state is left out because it has no transitions and its sum is 0.
            // Probabilities 0.75 and 0.25 pass, while 0.5 and 0.4 sum to 0.9 and give a warning.
            if (j + 1 < numStates && std::fabs(static_cast<double>(total) - 1.0) > 0.01)
                KALDI_CHAIN_WARN("kaldi_chain::HmmTopology::Check")
                    << "Total probability for state " << j << " in topology entry is " << total;
        }
        // State 0 is exempt, since it is where the HMM is entered.
        for (size_t j = 1; j < numStates; ++j) {
            if (!hasInput[j])
                KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                    << "HmmTopology::Check, state " << j << " has no input transitions.";
        }
        SortDistinctInts(&seenClasses);
        // Distinct ascending values that start at 0 have no gap exactly when the last one equals
        // their number minus 1. Classes 0 and 1 pass; 0 and 2 fail because 2 is not 1. An empty
        // list means the entry has no emitting state.
        if (seenClasses.empty() || seenClasses.front() != 0
            || seenClasses.back() != static_cast<int32_t>(seenClasses.size()) - 1)
            KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::Check")
                << "HmmTopology::Check(), pdf_classes are expected to be contiguous and start from zero.";
    }
}

// Tests the table slot before using it, so callers may pass a phone straight from a file, as
// TransitionModel does. The returned reference points into m_entries and does not survive another
// Read.
const TopologyEntry& HmmTopology::TopologyForPhone(int32_t phone) const
{
    if (phone < 0 || static_cast<size_t>(phone) >= m_phone_to_entry.size() || m_phone_to_entry[phone] == -1
        || static_cast<size_t>(m_phone_to_entry[phone]) >= m_entries.size())
        KALDI_CHAIN_ERR("kaldi_chain::HmmTopology::TopologyForPhone")
            << "TopologyForPhone(), phone " << phone << " not covered.";
    return m_entries[m_phone_to_entry[phone]];
}

} // namespace kaldi_chain
