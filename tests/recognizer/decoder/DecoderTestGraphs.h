#pragma once

// Tiny decoding graphs, word tables, transition models and score rows for the
// decoder tests, written the way the recognizer reads them from disk, plus the
// OpenFst shortest path that the decoders are checked against.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fst/arcsort.h>
#include <fst/compose.h>
#include <fst/const-fst.h>
#include <fst/shortest-path.h>
#include <fst/vector-fst.h>

#include <unistd.h>

namespace decoder_test {

struct GraphArc
{
    int32_t from;
    int32_t to;
    int32_t ilabel;
    int32_t olabel;
    float weight;
};

struct GraphFinal
{
    int32_t state;
    float weight;
};

inline fst::StdVectorFst BuildGraph(int32_t num_states, const std::vector<GraphArc> &arcs,
                                    const std::vector<GraphFinal> &finals)
{
    fst::StdVectorFst graph;
    for (int32_t s = 0; s < num_states; ++s)
        graph.AddState();
    graph.SetStart(0);
    for (const GraphArc &a : arcs)
        graph.AddArc(a.from, fst::StdArc(a.ilabel, a.olabel, a.weight, a.to));
    for (const GraphFinal &f : finals)
        graph.SetFinal(f.state, f.weight);
    return graph;
}

inline bool WriteConstGraph(const fst::StdVectorFst &graph, const std::string &path)
{
    return fst::ConstFst<fst::StdArc>(graph).Write(path);
}

// OpenFst text symbol table: "<eps> 0", then "w<id> <id>" for every id
// unless named otherwise.
inline void WriteWordTable(const std::string &path, int32_t num_words,
                           const std::map<int32_t, std::string> &names = {})
{
    std::ofstream out(path);
    out << "<eps> 0\n";
    for (int32_t id = 1; id <= num_words; ++id) {
        const auto named = names.find(id);
        out << (named != names.end() ? named->second : "w" + std::to_string(id)) << ' ' << id << '\n';
    }
}

inline std::string WordText(int32_t id)
{
    return "w" + std::to_string(id);
}

// A text transition model with num_pdfs phones of one emitting state each
// (a self-loop and a transition out). Transition ids 2p + 1 (self-loop) and
// 2p + 2 (forward) both score pdf p, so the pdf of id t is (t - 1) / 2.
inline void WriteTransitionModel(const std::string &path, int32_t num_pdfs)
{
    std::ofstream out(path);
    out << "<TransitionModel>\n<Topology>\n<TopologyEntry>\n<ForPhones>\n";
    for (int32_t p = 1; p <= num_pdfs; ++p)
        out << p << ' ';
    out << "\n</ForPhones>\n"
        << "<State> 0 <PdfClass> 0 <Transition> 0 0.5 <Transition> 1 0.5 </State>\n"
        << "<State> 1 </State>\n"
        << "</TopologyEntry>\n</Topology>\n<Triples> " << num_pdfs << '\n';
    for (int32_t p = 1; p <= num_pdfs; ++p)
        out << p << " 0 " << p - 1 << '\n';
    out << "</Triples>\n";
}

inline int32_t PdfOfTransitionId(int32_t id)
{
    return (id - 1) / 2;
}

// The single shortest path of a tropical FST: its output labels other than 0
// and its total cost; false when the FST accepts nothing.
inline bool ShortestWords(const fst::StdVectorFst &f, std::vector<int32_t> *words, float *cost)
{
    fst::StdVectorFst best;
    fst::ShortestPath(f, &best);
    if (best.Start() == fst::kNoStateId)
        return false;
    words->clear();
    fst::TropicalWeight total = fst::TropicalWeight::One();
    for (int32_t s = best.Start();;) {
        if (best.Final(s) != fst::TropicalWeight::Zero() && best.NumArcs(s) == 0) {
            total = fst::Times(total, best.Final(s));
            break;
        }
        fst::ArcIterator<fst::StdVectorFst> it(best, s);
        const fst::StdArc &arc = it.Value();
        total = fst::Times(total, arc.weight);
        if (arc.olabel != 0)
            words->push_back(arc.olabel);
        s = arc.nextstate;
    }
    *cost = total.Value();
    return true;
}

// Scores of frames as a linear acceptor: frame t moves from state t to t + 1
// on every label l (cost[t][l] its weight), so composing it with a graph
// gives every way the graph can read the frames.
inline fst::StdVectorFst ScoreAcceptor(const std::vector<std::vector<std::pair<int32_t, float>>> &costs)
{
    fst::StdVectorFst acceptor;
    acceptor.AddState();
    acceptor.SetStart(0);
    for (size_t t = 0; t < costs.size(); ++t) {
        acceptor.AddState();
        for (const auto &label_cost : costs[t])
            acceptor.AddArc(t, fst::StdArc(label_cost.first, label_cost.first, label_cost.second, t + 1));
    }
    acceptor.SetFinal(costs.size(), fst::TropicalWeight::One());
    return acceptor;
}

inline bool ShortestComposedWords(fst::StdVectorFst acceptor, fst::StdVectorFst graph, std::vector<int32_t> *words,
                                  float *cost)
{
    fst::ArcSort(&acceptor, fst::OLabelCompare<fst::StdArc>());
    fst::ArcSort(&graph, fst::ILabelCompare<fst::StdArc>());
    fst::StdVectorFst composed;
    fst::Compose(acceptor, graph, &composed);
    return ShortestWords(composed, words, cost);
}

// A random graph over num_states states: every state gets a few arcs with
// input labels 1..num_labels (some epsilon arcs, always to a later state, so
// that epsilons never loop), random words on some arcs, and random final
// weights on about half of the states.
inline fst::StdVectorFst RandomGraph(std::mt19937 &rng, int32_t num_states, int32_t num_labels, int32_t num_words,
                                     bool with_epsilons)
{
    std::uniform_int_distribution<int32_t> state_dist(0, num_states - 1);
    std::uniform_int_distribution<int32_t> label_dist(1, num_labels);
    std::uniform_int_distribution<int32_t> word_dist(1, num_words);
    std::uniform_int_distribution<int32_t> arc_count(1, 4);
    std::uniform_real_distribution<float> weight_dist(0.0f, 3.0f);
    std::bernoulli_distribution coin(0.5);
    std::bernoulli_distribution rare(0.2);
    std::vector<GraphArc> arcs;
    std::vector<GraphFinal> finals;
    for (int32_t s = 0; s < num_states; ++s) {
        const int32_t n = arc_count(rng);
        for (int32_t k = 0; k < n; ++k)
            arcs.push_back({s, state_dist(rng), label_dist(rng), coin(rng) ? word_dist(rng) : 0, weight_dist(rng)});
        if (with_epsilons && s + 1 < num_states && rare(rng)) {
            std::uniform_int_distribution<int32_t> later(s + 1, num_states - 1);
            arcs.push_back({s, later(rng), 0, coin(rng) ? word_dist(rng) : 0, weight_dist(rng)});
        }
        if (coin(rng))
            finals.push_back({s, weight_dist(rng)});
    }
    return BuildGraph(num_states, arcs, finals);
}

// Redirects a file descriptor (1 or 2) into a temporary file while alive.
class FdCapture
{
public:
    explicit FdCapture(int fd)
        : m_fd(fd)
    {
        std::fflush(nullptr);
        m_file = std::tmpfile();
        m_saved = dup(fd);
        dup2(fileno(m_file), fd);
    }

    ~FdCapture()
    {
        std::fflush(nullptr);
        dup2(m_saved, m_fd);
        close(m_saved);
        std::fclose(m_file);
    }

    FdCapture(const FdCapture &) = delete;
    FdCapture &operator=(const FdCapture &) = delete;

    std::string Text()
    {
        std::fflush(nullptr);
        std::string out;
        std::rewind(m_file);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            out.append(buf, n);
        std::fseek(m_file, 0, SEEK_END);
        return out;
    }

private:
    int m_fd;
    std::FILE *m_file = nullptr;
    int m_saved = -1;
};

} // namespace decoder_test
