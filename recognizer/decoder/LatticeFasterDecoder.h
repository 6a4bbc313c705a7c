#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <fst/float-weight.h>
#include <fst/fst.h>
#include <fst/vector-fst.h>

#include "decoder/LatticeDecoderOptions.h"
#include "decoder/ObjectPool.h"
#include "lattice/HashList.h"
#include "lattice/LatticeWeight.h"

namespace eesen {

class DecodableInterface;

// A lattice: input labels are 1-based acoustic labels (0 for epsilon), output
// labels word ids (0 for none), weights (graph cost, acoustic cost).
using Lattice = fst::VectorFst<fst::LatticeArc>;

// Frame-synchronous beam search of CTC label scores over a decoding graph of
// standard tropical arcs whose input labels are 1-based acoustic labels (1 is
// the blank). Every surviving token may also stay in its state by consuming a
// blank. The surviving tokens of all frames and the links between them form a
// token graph that is pruned, as the search goes, to within the lattice beam
// of the best path; GetRawLattice and ExtractBestPath turn it into a lattice.
//
// Costs are negated log scores (smaller is better). Acoustic costs carry a
// per-frame offset (minus the best token's cost in that frame) that the
// lattice output takes out again.
class LatticeFasterDecoder
{
public:
    struct TokenLink;

    struct Token
    {
        float total_cost;      // best cost of any path from the start to this token
        float extra_cost;      // how much worse than the best complete path the best
                               // path through this token is; infinity: no link survived
        TokenLink* first_link; // outgoing links, newest first; owned
        Token* next_token;     // next token of the same frame list
        // Working number: during the epsilon step the number of epsilon arcs on
        // the path that last set total_cost within its frame; during lattice
        // output the token's position and then its lattice state.
        int32_t work;
    };

    struct TokenLink
    {
        Token* target;
        int32_t input_label;  // 0 for epsilon
        int32_t output_label; // word id or 0
        float graph_cost;
        float acoustic_cost; // scaled acoustic cost with the frame's cost offset in it
        TokenLink* next_link;
    };

    struct FrameTokens
    {
        Token* tokens = nullptr; // newest first
        bool links_need_pruning = true;
        bool tokens_need_pruning = true;
    };

    using TokenHash = HashList<int32_t, Token*>;

    // The graph is not owned and must outlive the decoder. It must have a start
    // state and arcs only to states it has; anything else is an error. busy,
    // when given, is polled before every frame: while it is set DecodeFrames
    // stops and keeps what it has decoded.
    LatticeFasterDecoder(const fst::Fst<fst::StdArc>* graph, const LatticeDecoderOptions& options,
        const std::atomic<bool>* busy = nullptr);
    ~LatticeFasterDecoder();

    LatticeFasterDecoder(const LatticeFasterDecoder&) = delete;
    LatticeFasterDecoder& operator=(const LatticeFasterDecoder&) = delete;

    // Forgets the previous utterance and seeds the start state.
    void StartDecoding();

    // Decodes the frames the decodable has ready, at most max_frames more when
    // max_frames is 0 or more (starting an utterance first if none was). A decodable with fewer labels than the graph's
    // largest input label is an error, raised before any frame is read; a
    // frame whose scores hold NaN or an infinity is an error naming the frame,
    // raised before the frame changes the decoder.
    void DecodeFrames(DecodableInterface& decodable, int32_t max_frames);

    // Frames decoded since StartDecoding.
    int32_t NumFramesDecoded() const { return static_cast<int32_t>(m_frame_tokens.size()) - 1; }

    // Largest input label of any graph arc: the decodable must have at least
    // this many labels (and at least 1, the blank).
    int32_t MaxInputLabel() const { return m_max_input_label; }

    // Over the tokens of the newest frame: the graph's final cost of every
    // token whose state is final (into final_costs), the gap between the best
    // cost with final costs added and the best cost without (infinity when no
    // token is final), and the best cost with final costs (the best cost
    // without when none is final). Any output may be null.
    void EvaluateFinalCosts(
        std::unordered_map<Token*, float>* final_costs, float* final_cost_gap, float* best_final_cost) const;
    // Infinity when no surviving token of the newest frame is in a final state.
    float FinalCostGap() const;

    // Orders the tokens of one frame list so that every epsilon link leads to
    // a later position; positions no token holds stay null. Epsilon links
    // never leave their frame list. Leaves each token's position in its work
    // field.
    void NumberTokensTopologically(Token* tokens, std::vector<Token*>* order) const;

    // The token graph as a lattice with the true acoustic costs. With
    // use_final_costs and some token final, the final tokens of the newest frame
    // end the lattice with their graph final costs; otherwise every token of the
    // newest frame ends it. False (with a warning) when a frame has no tokens.
    bool GetRawLattice(Lattice* lattice, bool use_final_costs) const;
    // The best path of the raw lattice; true when it has a state.
    bool ExtractBestPath(Lattice* best_path, bool use_final_costs) const;

    const LatticeDecoderOptions& Options() const { return m_options; }
    int32_t NumTokens() const { return m_num_tokens; }

private:
    float ComputeCutoff(
        TokenHash::Elem* list, size_t* token_count, float* effective_beam, TokenHash::Elem** best_elem);
    void ExpandEmittingArcs(DecodableInterface& decodable);
    void ProcessNonemitting();
    // The token of graph_state in frame list frame, created with cost when
    // there is none, else lowered to cost when that is better. *changed (when
    // given) tells whether anything changed, *created whether it is new.
    Token* LookupOrCreateToken(
        int32_t graph_state, int32_t frame, float cost, bool* changed, bool* created = nullptr);
    void PruneActiveTokens(float delta);
    void PruneForwardLinks(int32_t frame, bool* extra_costs_changed, bool* links_pruned, float delta);
    void PruneTokensForFrame(int32_t frame);
    void ClearTokenLists();
    void ReturnHashElements();
    void DeleteLinks(Token* token);
    Token* NewToken(float total_cost, Token* next_token);
    void DeleteToken(Token* token);
    void AddLink(Token* from, Token* target, int32_t input_label, int32_t output_label, float graph_cost,
        float acoustic_cost);

    ObjectPool<Token> m_token_pool;
    ObjectPool<TokenLink> m_link_pool;
    TokenHash m_token_hash;
    std::vector<FrameTokens> m_frame_tokens; // entry f + 1 holds the tokens after frame f
    std::vector<int32_t> m_queue;
    std::vector<float> m_cost_scratch;
    std::vector<float> m_frame_scores; // by label, of the frame being expanded
    const fst::Fst<fst::StdArc>* m_graph;
    std::vector<float> m_cost_offsets;
    LatticeDecoderOptions m_options;
    int32_t m_num_tokens = 0;
    bool m_warned = false;
    const std::atomic<bool>* m_busy;
    int32_t m_max_input_label = 0;
    // 1 for graph states with an epsilon arc: the epsilon step skips the
    // others without touching the graph.
    std::vector<uint8_t> m_has_epsilon;
};

} // namespace eesen
