/*
 * Turns one in-memory description of a transition model into the bytes a reader would get from a
 * file. A test fills a Model and passes it to TransitionModelFile, which picks the text or the
 * binary form, has the topology written first, and adds the table of tuples and some trailing
 * bytes. The functions keep no state and check nothing, so a test can describe an inconsistent
 * model and get it written as it stands.
 */
#pragma once

#include "../base/BinaryWriter.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Transition-model heads written by the tests, in the text and the binary
// form, from one description.
namespace model_writer {

struct State
{
    // -1 stands for no pdf class. The text form then leaves the class out, while the binary form
    // writes the -1.
    int forward = -1;
    int selfLoop = -1;
    std::vector<std::pair<int, float>> transitions;
};

struct Entry
{
    std::vector<int> phones;
    std::vector<State> states;
};

struct Model
{
    // The position in this vector is the entry number that the binary index refers to.
    std::vector<Entry> entries;
    std::vector<std::array<int, 4>> tuples; // phone, HMM state, forward pdf, self-loop pdf
    bool triples = false;
};

inline std::string TextTopology(const Model &m)
{
    std::ostringstream out;
    out << "<Topology>\n";
    for (const Entry &e : m.entries) {
        out << "<TopologyEntry>\n<ForPhones>\n";
        for (int p : e.phones)
            out << p << ' ';
        out << "\n</ForPhones>\n";
        for (size_t j = 0; j < e.states.size(); ++j) {
            const State &s = e.states[j];
            out << "<State> " << j << ' ';
            // Equal classes are written once under the short token. With forward at -1 nothing is
            // written, even if selfLoop is set.
            if (s.forward != -1 && s.forward == s.selfLoop)
                out << "<PdfClass> " << s.forward << ' ';
            else if (s.forward != -1)
                out << "<ForwardPdfClass> " << s.forward << " <SelfLoopPdfClass> " << s.selfLoop << ' ';
            for (const auto &t : s.transitions)
                out << "<Transition> " << t.first << ' ' << t.second << ' ';
            out << "</State>\n";
        }
        out << "</TopologyEntry>\n";
    }
    out << "</Topology>\n";
    return out.str();
}

inline std::string BinaryTopology(const Model &m, bool separateSelfLoops)
{
    using namespace binary_writer;
    std::string out;
    Token(out, "<Topology>");
    std::vector<int32_t> phones;
    // Maps a phone to its entry, with -1 for unused numbers. Phones 1 and 3 in the first entry and
    // 2 in the second give -1 0 1 0. Phones must not be negative, and one listed twice keeps its
    // last entry.
    std::vector<int32_t> index;
    for (size_t k = 0; k < m.entries.size(); ++k) {
        for (int p : m.entries[k].phones) {
            phones.push_back(p);
            if (index.size() <= size_t(p))
                index.resize(size_t(p) + 1, -1);
            index[p] = int32_t(k);
        }
    }
    std::sort(phones.begin(), phones.end());
    IntVector(out, phones);
    IntVector(out, index);
    // This -1 stands where the entry count would otherwise come, which tells the two layouts
    // apart. Without it the self-loop classes are not written at all.
    if (separateSelfLoops)
        Int(out, -1);
    Int(out, int32_t(m.entries.size()));
    for (const Entry &e : m.entries) {
        Int(out, int32_t(e.states.size()));
        for (const State &s : e.states) {
            Int(out, s.forward);
            if (separateSelfLoops)
                Int(out, s.selfLoop);
            Int(out, int32_t(s.transitions.size()));
            for (const auto &t : s.transitions) {
                Int(out, t.first);
                Float(out, t.second);
            }
        }
    }
    Token(out, "</Topology>");
    return out;
}

// The whole head, followed by bytes the reader must not look at.
inline std::string TransitionModelFile(const Model &m, bool binary, bool separateSelfLoops = true)
{
    // The triples form drops the fourth number of a tuple, the self-loop pdf, in both text and
    // binary.
    const std::string form = m.triples ? "Triples" : "Tuples";
    // The text form ignores separateSelfLoops, since its tokens already show which classes follow.
    if (!binary) {
        std::ostringstream out;
        out << "<TransitionModel>\n" << TextTopology(m) << '<' << form << "> " << m.tuples.size() << '\n';
        for (const auto &t : m.tuples) {
            out << t[0] << ' ' << t[1] << ' ' << t[2];
            if (!m.triples)
                out << ' ' << t[3];
            out << '\n';
        }
        out << "</" << form << ">\n<LogProbs> [ not read";
        return out.str();
    }
    using namespace binary_writer;
    std::string out;
    Token(out, "<TransitionModel>");
    out += BinaryTopology(m, separateSelfLoops);
    Token(out, "<" + form + ">");
    Int(out, int32_t(m.tuples.size()));
    for (const auto &t : m.tuples) {
        Int(out, t[0]);
        Int(out, t[1]);
        Int(out, t[2]);
        if (!m.triples)
            Int(out, t[3]);
    }
    Token(out, "</" + form + ">");
    out += "\x01\x02 not read";
    return out;
}

} // namespace model_writer
