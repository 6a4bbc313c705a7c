/*
 * Runs a beam search over a decoding graph frame by frame and turns the surviving paths into a
 * lattice or its best path. Each frame has a list of tokens joined by links, while the token hash
 * finds the newest list's tokens by graph state. Decoding alternates emitting arcs, which open a
 * new list, with epsilon arcs, which complete it; pruning at intervals walks back over the older
 * lists. Extraction reads the lists and the hash and overwrites the tokens' work fields, so it
 * belongs between decoding calls.
 */
#include "decoder/LatticeFasterDecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fst/shortest-path.h>

#include "base/Logging.h"
#include "decoder/CheckScoreRow.h"
#include "lattice/DecodableInterface.h"

namespace eesen {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// This value of max_active_tokens means no limit; together with a minimum of 0 it lets
// ComputeCutoff skip collecting the costs.
constexpr int32_t kUnlimitedTokens = 2147483647;

using StdArcIterator = fst::ArcIterator<fst::Fst<fst::StdArc>>;

// Tropical multiplication: NaN and -infinity poison the product, +infinity
// absorbs it.
float TropicalTimes(float a, float b)
{
    if (std::isnan(a) || std::isnan(b) || a == -kInfinity || b == -kInfinity)
        return std::numeric_limits<float>::quiet_NaN();
    if (a == kInfinity || b == kInfinity)
        return kInfinity;
    return a + b;
}

} // namespace

// The graph and the busy flag are kept by pointer and must outlive the decoder. A null graph is
// refused, while a null flag means decoding is never interrupted.
LatticeFasterDecoder::LatticeFasterDecoder(
    const fst::Fst<fst::StdArc>* graph, const LatticeDecoderOptions& options, const std::atomic<bool>* busy)
    : m_graph(graph)
    , m_options(options)
    , m_busy(busy)
{
    m_options.Check();
    m_token_hash.SetBucketCount(1000);
    if (!m_graph)
        EESEN_ERR("eesen::LatticeFasterDecoder::LatticeFasterDecoder") << "No decoding graph";
    // Every arc is checked once here so that decoding never follows an arc
    // into a state the graph does not have or reads a score it cannot have.
    int64_t num_states = 0;
    // The general Fst interface has no state count, so the states are counted by walking them.
    for (fst::StateIterator<fst::Fst<fst::StdArc>> states(*m_graph); !states.Done(); states.Next())
        ++num_states;
    if (m_graph->Start() < 0 || m_graph->Start() >= num_states)
        EESEN_ERR("eesen::LatticeFasterDecoder::LatticeFasterDecoder")
            << "The decoding graph has no start state";
    m_has_epsilon.assign(num_states, 0);
    for (fst::StateIterator<fst::Fst<fst::StdArc>> states(*m_graph); !states.Done(); states.Next()) {
        const int32_t s = states.Value();
        for (StdArcIterator arcs(*m_graph, s); !arcs.Done(); arcs.Next()) {
            const fst::StdArc& arc = arcs.Value();
            if (arc.ilabel < 0)
                EESEN_ERR("eesen::LatticeFasterDecoder::LatticeFasterDecoder")
                    << "Decoding graph arc from state " << s << " has the negative input label "
                    << arc.ilabel;
            if (arc.nextstate < 0 || arc.nextstate >= num_states)
                EESEN_ERR("eesen::LatticeFasterDecoder::LatticeFasterDecoder")
                    << "Decoding graph arc from state " << s << " leads to state " << arc.nextstate
                    << ", which the graph does not have";
            // The highest label decides how many scores are read for each frame.
            m_max_input_label = std::max(m_max_input_label, arc.ilabel);
            if (arc.ilabel == 0)
                m_has_epsilon[s] = 1;
        }
    }
}

LatticeFasterDecoder::~LatticeFasterDecoder()
{
    ReturnHashElements();
    ClearTokenLists();
}

void LatticeFasterDecoder::ReturnHashElements()
{
    TokenHash::Elem* e = m_token_hash.DetachAll();
    while (e) {
        TokenHash::Elem* next = e->tail;
        m_token_hash.ReturnElem(e);
        e = next;
    }
}

void LatticeFasterDecoder::DeleteLinks(Token* token)
{
    TokenLink* link = token->first_link;
    while (link) {
        TokenLink* next = link->next_link;
        m_link_pool.Delete(link);
        link = next;
    }
    token->first_link = nullptr;
}

LatticeFasterDecoder::Token* LatticeFasterDecoder::NewToken(float total_cost, Token* next_token)
{
    // The extra cost starts at 0, so until pruning computes it the token counts as lying on a best
    // path. The newest list relies on this when the links into it are judged.
    return m_token_pool.New(Token{total_cost, 0.0f, nullptr, next_token, 0});
}

// Frees the token and its outgoing links only. The caller must take it out of its frame list,
// lower m_num_tokens and make sure no link still points at it.
void LatticeFasterDecoder::DeleteToken(Token* token)
{
    DeleteLinks(token);
    m_token_pool.Delete(token);
}

void LatticeFasterDecoder::AddLink(Token* from, Token* target, int32_t input_label, int32_t output_label,
    float graph_cost, float acoustic_cost)
{
    from->first_link = m_link_pool.New(
        TokenLink{target, input_label, output_label, graph_cost, acoustic_cost, from->first_link});
}

void LatticeFasterDecoder::ClearTokenLists()
{
    for (FrameTokens& frame : m_frame_tokens) {
        Token* token = frame.tokens;
        while (token) {
            Token* next = token->next_token;
            DeleteToken(token);
            --m_num_tokens;
            token = next;
        }
    }
    m_frame_tokens.clear();
}

void LatticeFasterDecoder::StartDecoding()
{
    // Hash elements hold pointers to tokens, so they are given back before the tokens are freed.
    ReturnHashElements();
    m_cost_offsets.clear();
    ClearTokenLists();
    m_warned = false;
    m_num_tokens = 0;
    const int32_t start = m_graph->Start();
    // List 0 stands before the first frame, so there is one list more than frames decoded. Epsilon
    // arcs from the start state are followed into it before any score is read.
    m_frame_tokens.emplace_back();
    Token* token = NewToken(0.0f, nullptr);
    m_frame_tokens.back().tokens = token;
    m_token_hash.AddEntry(start, token);
    m_num_tokens = 1;
    ProcessNonemitting();
}

// Continues the current utterance; a further one on the same decoder needs StartDecoding first.
// Frames are counted from the utterance's start: with 30 decoded, 100 ready and max_frames 20, the
// target is 50. A negative max_frames takes all that are ready.
void LatticeFasterDecoder::DecodeFrames(DecodableInterface& decodable, int32_t max_frames)
{
    if (m_frame_tokens.empty())
        StartDecoding();
    int32_t target = decodable.NumFramesReady();
    if (max_frames >= 0)
        target = std::min(target, NumFramesDecoded() + max_frames);
    if (target > NumFramesDecoded() && decodable.NumLabels() < std::max(m_max_input_label, 1))
        EESEN_ERR("eesen::LatticeFasterDecoder::DecodeFrames")
            << "The scores have " << decodable.NumLabels() << " labels, but the decoding graph needs "
            << std::max(m_max_input_label, 1);
    // The busy flag is looked at between frames, so a stop leaves complete lists and a later call
    // can go on from there.
    while (NumFramesDecoded() < target && !(m_busy && m_busy->load())) {
        // With an interval of 25 this prunes before frames 25, 50 and so on; at frame 0 there is
        // nothing to walk over. A lattice beam of 4 and a scale of 0.1 give a tolerance of 0.4.
        if (NumFramesDecoded() % m_options.prune_every_frames == 0)
            PruneActiveTokens(m_options.lattice_prune_beam * m_options.prune_delta_scale);
        ExpandEmittingArcs(decodable);
        ProcessNonemitting();
    }
}

// Returns the highest cost a token may have and still be expanded, and sets the beam used to
// estimate the next frame's bound. The search beam decides unless it would keep too many or too
// few tokens. For an empty list best_elem stays null.
float LatticeFasterDecoder::ComputeCutoff(
    TokenHash::Elem* list, size_t* token_count, float* effective_beam, TokenHash::Elem** best_elem)
{
    float lowest = kInfinity;
    size_t count = 0;
    *best_elem = nullptr;
    const bool unlimited =
        m_options.max_active_tokens == kUnlimitedTokens && m_options.min_active_tokens == 0;
    if (unlimited) {
        for (TokenHash::Elem* e = list; e; e = e->tail, ++count) {
            const float cost = e->value->total_cost;
            if (cost < lowest) {
                lowest = cost;
                *best_elem = e;
            }
        }
        *token_count = count;
        *effective_beam = m_options.search_beam;
        return lowest + m_options.search_beam;
    }
    m_cost_scratch.clear();
    for (TokenHash::Elem* e = list; e; e = e->tail, ++count) {
        const float cost = e->value->total_cost;
        m_cost_scratch.push_back(cost);
        if (cost < lowest) {
            lowest = cost;
            *best_elem = e;
        }
    }
    *token_count = count;
    const float beam_cutoff = lowest + m_options.search_beam;
    const size_t max_active = static_cast<size_t>(m_options.max_active_tokens);
    const size_t min_active = static_cast<size_t>(m_options.min_active_tokens);
    float max_cutoff = kInfinity;
    if (m_cost_scratch.size() > max_active) {
        std::nth_element(m_cost_scratch.begin(), m_cost_scratch.begin() + max_active, m_cost_scratch.end());
        max_cutoff = m_cost_scratch[max_active];
    }
    float min_cutoff = kInfinity;
    if (m_cost_scratch.size() > min_active) {
        if (min_active == 0) {
            min_cutoff = lowest;
        } else {
            // When the list was over max_active, the first selection already moved the smallest
            // costs to the front, so searching that part is enough.
            const size_t considered = std::min(m_cost_scratch.size(), max_active);
            std::nth_element(m_cost_scratch.begin(), m_cost_scratch.begin() + min_active,
                m_cost_scratch.begin() + considered);
            min_cutoff = m_cost_scratch[min_active];
        }
    }
    // With a lowest cost of 100 and a beam of 10, the beam cut-off is 110. A token limit reached
    // at 106 lowers it to 106, and with a margin of 0.5 the effective beam becomes 6.5.
    if (max_cutoff < beam_cutoff) {
        *effective_beam = max_cutoff - lowest + m_options.cutoff_margin;
        return max_cutoff;
    }
    if (min_cutoff > beam_cutoff) {
        *effective_beam = min_cutoff - lowest + m_options.cutoff_margin;
        return min_cutoff;
    }
    *effective_beam = m_options.search_beam;
    return beam_cutoff;
}

void LatticeFasterDecoder::ExpandEmittingArcs(DecodableInterface& decodable)
{
    // Read before the new list is appended: tokens of list frame are expanded into list frame + 1.
    const int32_t frame = NumFramesDecoded();
    // The frame's score of every label the graph uses, read once and checked
    // before the decoder changes.
    const int32_t num_labels = std::max(m_max_input_label, 1);
    m_frame_scores.resize(num_labels + 1);
    for (int32_t label = 1; label <= num_labels; ++label)
        m_frame_scores[label] = decodable.LabelLogLikelihood(frame, label);
    // Slot 0 is unused so that labels index the scores directly; an index i in the error therefore
    // means label i + 1.
    CheckScoreRow(m_frame_scores.data() + 1, size_t(num_labels), frame,
        "eesen::LatticeFasterDecoder::ExpandEmittingArcs");

    m_frame_tokens.emplace_back();
    // The old tokens leave the hash as a plain list, so lookups during expansion concern the new
    // frame alone.
    TokenHash::Elem* list = m_token_hash.DetachAll();
    size_t count = 0;
    float effective_beam = 0.0f;
    TokenHash::Elem* best = nullptr;
    const float cutoff = ComputeCutoff(list, &count, &effective_beam, &best);
    // For example, 900 tokens at a factor of 2 ask for 1800 buckets; the table grows here and is
    // never made smaller.
    const size_t wanted_buckets = static_cast<size_t>(static_cast<float>(count) * m_options.hash_size_factor);
    if (wanted_buckets > m_token_hash.BucketCount())
        m_token_hash.SetBucketCount(wanted_buckets);

    const float* scores = m_frame_scores.data();

    float next_cutoff = kInfinity;
    float cost_offset = 0.0f;
    if (best) {
        const Token* token = best->value;
        // Shifts the frame's costs so that the best token restarts at 0, which keeps long
        // utterances from losing float precision. With a best total of 250 and a score of -3 the
        // acoustic cost is -247 and the new total 3, before the graph cost. The offset is stored
        // so that GetRawLattice can take it out again.
        cost_offset = -token->total_cost;
        for (StdArcIterator arcs(*m_graph, best->key); !arcs.Done(); arcs.Next()) {
            const fst::StdArc& arc = arcs.Value();
            if (arc.ilabel == 0)
                continue;
            // Trying the best token's arcs first gives a bound on the new costs before any token
            // is created, so poor paths are dropped early.
            const float w = TropicalTimes(arc.weight.Value(), cost_offset - scores[arc.ilabel]);
            next_cutoff = std::min(next_cutoff, w + token->total_cost + effective_beam);
        }
    }
    if (m_cost_offsets.size() < static_cast<size_t>(frame) + 1)
        m_cost_offsets.resize(frame + 1, 0.0f);
    m_cost_offsets[frame] = cost_offset;

    const float beam = m_options.search_beam;
    // The graph is far larger than the caches: the arcs of a token a few
    // places ahead are fetched while this one is expanded.
    constexpr int32_t kLookAhead = 4;
    TokenHash::Elem* ahead = list;
    for (int32_t k = 0; k < kLookAhead && ahead; ++k)
        ahead = ahead->tail;
    for (TokenHash::Elem* e = list; e;) {
        if (ahead) {
            StdArcIterator arcs(*m_graph, ahead->key);
            if (!arcs.Done())
                __builtin_prefetch(&arcs.Value());
            ahead = ahead->tail;
        }
        Token* token = e->value;
        const int32_t state = e->key;
        if (token->total_cost <= cutoff) {
            for (StdArcIterator arcs(*m_graph, state); !arcs.Done(); arcs.Next()) {
                const fst::StdArc& arc = arcs.Value();
                if (arc.ilabel == 0)
                    continue;
                const float acoustic = cost_offset - scores[arc.ilabel];
                const float total = token->total_cost + acoustic + arc.weight.Value();
                if (total > next_cutoff)
                    continue;
                // The bound only falls, so tokens admitted early may end up above it; the next
                // frame's cut-off deals with them.
                next_cutoff = std::min(next_cutoff, total + beam);
                Token* target = LookupOrCreateToken(arc.nextstate, frame + 1, total, nullptr);
                AddLink(token, target, arc.ilabel, arc.olabel, arc.weight.Value(), acoustic);
            }
            // Besides following its arcs, a token may stay in its state for the frame, paying only
            // label 1's score and giving no output. This is why label 1 must have a score even if
            // no arc uses it.
            const float acoustic = cost_offset - scores[1];
            const float total = token->total_cost + acoustic;
            if (total <= next_cutoff) {
                next_cutoff = std::min(next_cutoff, total + beam);
                Token* target = LookupOrCreateToken(state, frame + 1, total, nullptr);
                AddLink(token, target, 1, 0, 0.0f, acoustic);
            }
        }
        TokenHash::Elem* next = e->tail;
        // Only the hash element is given back; the token stays in its frame list for pruning and
        // extraction.
        m_token_hash.ReturnElem(e);
        e = next;
    }
}

// Follows epsilon arcs within the newest list, using a stack of states whose outgoing arcs must be
// looked at again. The cut-off is fixed from the lowest cost at entry. A token's work field holds
// the number of epsilon arcs on the path that last set its cost.
void LatticeFasterDecoder::ProcessNonemitting()
{
    // This is -1 when called from StartDecoding, so frame + 1 is the newest list in either case.
    const int32_t frame = static_cast<int32_t>(m_frame_tokens.size()) - 2;
    m_queue.clear();
    float lowest = kInfinity;
    int32_t frame_token_count = 0;
    // Tokens in states without epsilon arcs have nothing to follow (and, being
    // new in this frame, no links to drop), so they are not queued.
    for (TokenHash::Elem* e = m_token_hash.ListHead(); e; e = e->tail) {
        if (m_has_epsilon[e->key])
            m_queue.push_back(e->key);
        e->value->work = 0;
        lowest = std::min(lowest, e->value->total_cost);
        ++frame_token_count;
    }
    if (frame_token_count == 0 && !m_warned) {
        EESEN_WARN("eesen::LatticeFasterDecoder::ProcessNonemitting")
            << "Error, no surviving tokens: frame is " << frame;
        m_warned = true;
    }
    const float cutoff = lowest + m_options.search_beam;
    while (!m_queue.empty()) {
        const int32_t state = m_queue.back();
        m_queue.pop_back();
        Token* token = m_token_hash.FindEntry(state)->value;
        if (token->total_cost > cutoff)
            continue;
        // A state can be queued again after its cost fell, and its links from the earlier visit
        // would then be duplicated. Dropping all of them loses nothing else, as this list has no
        // emitting links yet.
        DeleteLinks(token);
        const int32_t depth = token->work + 1;
        for (StdArcIterator arcs(*m_graph, state); !arcs.Done(); arcs.Next()) {
            const fst::StdArc& arc = arcs.Value();
            if (arc.ilabel != 0)
                continue;
            const float total = token->total_cost + arc.weight.Value();
            if (!(total < cutoff))
                continue;
            // A path of depth + 1 states that are all tokens of this frame, with
            // more states than the frame has tokens, runs round an epsilon cycle of
            // negative cost: following it again could go on for ever.
            const int32_t target_state = arc.nextstate;
            // With 3 tokens in the frame, a path of 3 epsilon arcs passes 4 states and so must
            // repeat one.
            if (depth + 1 > frame_token_count) {
                const TokenHash::Elem* existing = m_token_hash.FindEntry(target_state);
                if (existing && total < existing->value->total_cost) {
                    EESEN_WARN("eesen::LatticeFasterDecoder::ProcessNonemitting")
                        << "Epsilon cycle of negative cost through state " << target_state
                        << " in the decoding graph: not followed again in frame " << frame;
                    continue;
                }
            }
            bool changed = false;
            bool created = false;
            Token* target = LookupOrCreateToken(target_state, frame + 1, total, &changed, &created);
            AddLink(token, target, 0, arc.olabel, arc.weight.Value(), 0.0f);
            if (created)
                ++frame_token_count;
            if (changed) {
                target->work = depth;
                if (m_has_epsilon[target_state])
                    m_queue.push_back(target_state);
            }
        }
    }
}

// Finds the newest list's token for a graph state or creates it at the head of the list. The frame
// must be the newest list's index, because the hash knows no other. A cheaper path lowers the cost
// in place, so links already leading to the token stay valid and just become worse alternatives.
LatticeFasterDecoder::Token* LatticeFasterDecoder::LookupOrCreateToken(
    int32_t graph_state, int32_t frame, float cost, bool* changed, bool* created)
{
    TokenHash::Elem* e = m_token_hash.FindEntry(graph_state);
    if (!e) {
        FrameTokens& list = m_frame_tokens[frame];
        Token* token = NewToken(cost, list.tokens);
        list.tokens = token;
        ++m_num_tokens;
        m_token_hash.AddEntry(graph_state, token);
        if (changed)
            *changed = true;
        if (created)
            *created = true;
        return token;
    }
    Token* token = e->value;
    // An equal cost is no change, which keeps an epsilon cycle of cost zero from being queued for
    // ever.
    const bool lower = cost < token->total_cost;
    if (lower)
        token->total_cost = cost;
    if (changed)
        *changed = lower;
    if (created)
        *created = false;
    return token;
}

// Walks from the newest links back to the start, because a token's extra cost depends on the
// tokens its links lead to. The flags limit the work to lists where something changed. The newest
// list keeps its tokens, since their future is still open.
void LatticeFasterDecoder::PruneActiveTokens(float delta)
{
    const int32_t frames = NumFramesDecoded();
    const int32_t tokens_before = m_num_tokens;
    for (int32_t i = frames - 1; i >= 0; --i) {
        if (m_frame_tokens[i].links_need_pruning) {
            bool changed = false;
            bool pruned = false;
            PruneForwardLinks(i, &changed, &pruned, delta);
            if (changed && i > 0)
                m_frame_tokens[i - 1].links_need_pruning = true;
            if (pruned)
                m_frame_tokens[i].tokens_need_pruning = true;
            m_frame_tokens[i].links_need_pruning = false;
        }
        // List i + 1 loses tokens only after the links of list i were pruned; otherwise those
        // links could point at freed tokens.
        if (i + 1 < frames && m_frame_tokens[i + 1].tokens_need_pruning) {
            PruneTokensForFrame(i + 1);
            m_frame_tokens[i + 1].tokens_need_pruning = false;
        }
    }
    EESEN_VLOG("eesen::LatticeFasterDecoder::PruneActiveTokens", 4)
        << "PruneActiveTokens: pruned tokens from " << tokens_before << " to " << m_num_tokens;
}

// Removes links outside the lattice beam and recomputes each token's extra cost as the smallest
// among its remaining links. The pass repeats until no value moves by more than delta, because
// epsilon links lead to tokens of the same list, whose values may change later in the pass.
void LatticeFasterDecoder::PruneForwardLinks(
    int32_t frame, bool* extra_costs_changed, bool* links_pruned, float delta)
{
    *extra_costs_changed = false;
    *links_pruned = false;
    if (!m_frame_tokens[frame].tokens && !m_warned) {
        EESEN_WARN("eesen::LatticeFasterDecoder::PruneForwardLinks")
            << "No tokens alive [doing pruning].. warning first time only for each utterance\n";
        m_warned = true;
    }
    bool changed = true;
    while (changed) {
        changed = false;
        for (Token* token = m_frame_tokens[frame].tokens; token; token = token->next_token) {
            float token_extra = kInfinity;
            TokenLink* previous = nullptr;
            for (TokenLink* link = token->first_link; link;) {
                const Token* target = link->target;
                // How much worse the best path through this link is than the best path overall. A
                // token at 10, link costs 2 and 1, and a target at 12 with extra cost 0.5 give
                // 1.5.
                float link_extra = link->acoustic_cost + token->total_cost + link->graph_cost
                    - target->total_cost + target->extra_cost;
                if (link_extra > m_options.lattice_prune_beam) {
                    TokenLink* next = link->next_link;
                    if (previous)
                        previous->next_link = next;
                    else
                        token->first_link = next;
                    m_link_pool.Delete(link);
                    link = next;
                    *links_pruned = true;
                    continue;
                }
                if (link_extra < 0.0f) {
                    if (link_extra < -0.01f)
                        EESEN_WARN("eesen::LatticeFasterDecoder::PruneForwardLinks")
                            << "Negative extra_cost: " << link_extra;
                    link_extra = 0.0f;
                }
                token_extra = std::min(token_extra, link_extra);
                previous = link;
                link = link->next_link;
            }
            // A token left without links goes to infinity, which exceeds any finite delta and so
            // always reaches the previous list. If it was infinite already, the difference is NaN
            // and counts as no change.
            if (std::fabs(token_extra - token->extra_cost) > delta)
                changed = true;
            token->extra_cost = token_extra;
        }
        if (changed)
            *extra_costs_changed = true;
    }
}

void LatticeFasterDecoder::PruneTokensForFrame(int32_t frame)
{
    FrameTokens& list = m_frame_tokens[frame];
    if (!list.tokens)
        EESEN_WARN("eesen::LatticeFasterDecoder::PruneTokensForFrame") << "No tokens alive [doing pruning]";
    Token* previous = nullptr;
    for (Token* token = list.tokens; token;) {
        Token* next = token->next_token;
        // Infinity means that no link survived, so the token leads nowhere.
        if (token->extra_cost == kInfinity) {
            DeleteToken(token);
            --m_num_tokens;
            if (previous)
                previous->next_token = next;
            else
                list.tokens = next;
        } else {
            previous = token;
        }
        token = next;
    }
}

// Looks at the newest tokens through the hash, since final costs belong to graph states. If the
// best token costs 20 and the best final one 22 plus a final cost of 0.5, the gap is 2.5. The gap
// is infinite when no token is in a final state.
void LatticeFasterDecoder::EvaluateFinalCosts(
    std::unordered_map<Token*, float>* final_costs, float* final_cost_gap, float* best_final_cost) const
{
    if (final_costs)
        final_costs->clear();
    float best = kInfinity;
    float best_with_final = kInfinity;
    for (const TokenHash::Elem* e = m_token_hash.ListHead(); e; e = e->tail) {
        Token* token = e->value;
        const float final_cost = m_graph->Final(e->key).Value();
        best = std::min(best, token->total_cost);
        best_with_final = std::min(best_with_final, token->total_cost + final_cost);
        if (final_costs && final_cost != kInfinity)
            (*final_costs)[token] = final_cost;
    }
    // With no tokens both values are infinite, and subtracting them would give NaN.
    if (final_cost_gap)
        *final_cost_gap =
            (best == kInfinity && best_with_final == kInfinity) ? kInfinity : best_with_final - best;
    if (best_final_cost)
        *best_final_cost = best_with_final != kInfinity ? best_with_final : best;
}

float LatticeFasterDecoder::FinalCostGap() const
{
    float gap = kInfinity;
    EvaluateFinalCosts(nullptr, &gap, nullptr);
    return gap;
}

// Gives each token of one list a position in its work field such that epsilon links lead to higher
// positions. New tokens go to the head of a list, so counting down from the head starts close to
// creation order.
void LatticeFasterDecoder::NumberTokensTopologically(Token* tokens, std::vector<Token*>* order) const
{
    int32_t n = 0;
    for (Token* token = tokens; token; token = token->next_token)
        ++n;
    {
        int32_t k = 0;
        for (Token* token = tokens; token; token = token->next_token, ++k)
            token->work = n - 1 - k;
    }
    int32_t next_position = n;
    std::unordered_set<Token*> reprocess;
    auto relink = [&](Token* token) {
        for (TokenLink* link = token->first_link; link; link = link->next_link) {
            // A target placed too low moves past all positions given so far, and its own links
            // must then be checked again. With 3 tokens, a link from position 2 to 1 moves the
            // target to 3 and leaves 1 empty.
            if (link->input_label == 0 && link->target->work < token->work) {
                link->target->work = next_position++;
                reprocess.insert(link->target);
            }
        }
        // The token's links were just checked against its current position, so an earlier request
        // to revisit it is settled.
        if (!reprocess.empty())
            reprocess.erase(token);
    };
    for (Token* token = tokens; token; token = token->next_token)
        relink(token);
    // An epsilon cycle among the tokens would renumber for ever; the round limit
    // ends it.
    std::vector<Token*> batch;
    for (int32_t round = 0; round < 1000000 && !reprocess.empty(); ++round) {
        batch.assign(reprocess.begin(), reprocess.end());
        reprocess.clear();
        for (Token* token : batch)
            relink(token);
    }
    order->assign(next_position, nullptr);
    for (Token* token = tokens; token; token = token->next_token)
        (*order)[token->work] = token;
}

// Builds one lattice state per token and one arc per link. All states are numbered before any arc
// is added, because links lead into the next list. Although const, it rewrites the tokens' work
// fields.
bool LatticeFasterDecoder::GetRawLattice(Lattice* lattice, bool use_final_costs) const
{
    std::unordered_map<Token*, float> final_costs;
    if (use_final_costs)
        EvaluateFinalCosts(&final_costs, nullptr, nullptr);
    lattice->DeleteStates();
    if (m_frame_tokens.empty())
        return false;
    const int32_t frames = NumFramesDecoded();
    // Every token's lattice state is kept in its work field.
    std::vector<Token*> order;
    for (int32_t f = 0; f <= frames; ++f) {
        if (!m_frame_tokens[f].tokens) {
            EESEN_WARN("eesen::LatticeFasterDecoder::GetRawLattice")
                << "GetRawLattice: no tokens active on frame " << f << ": not producing lattice.\n";
            return false;
        }
        NumberTokensTopologically(m_frame_tokens[f].tokens, &order);
        // Positions left empty by moved tokens are null and get no state.
        for (Token* token : order) {
            if (token)
                token->work = lattice->AddState();
        }
    }
    lattice->SetStart(0);
    EESEN_VLOG("eesen::LatticeFasterDecoder::GetRawLattice", 4)
        << "init:" << m_num_tokens / 2 + 3 << " buckets:" << lattice->NumStates() << " load:" << 1.0f
        << " max:" << 1.0f;
    for (int32_t f = 0; f <= frames; ++f) {
        // The newest list has no offset yet; its links are all epsilon links, which carry none.
        const float frame_offset = static_cast<size_t>(f) < m_cost_offsets.size() ? m_cost_offsets[f] : 0.0f;
        for (Token* token = m_frame_tokens[f].tokens; token; token = token->next_token) {
            const Lattice::StateId state = token->work;
            for (const TokenLink* link = token->first_link; link; link = link->next_link) {
                // Takes the frame's shift out again: -247 less an offset of -250 gives back the
                // true acoustic cost of 3.
                const float offset = link->input_label != 0 ? frame_offset : 0.0f;
                lattice->AddArc(state,
                    fst::LatticeArc(link->input_label, link->output_label,
                        fst::LatticeWeight(link->graph_cost, link->acoustic_cost - offset),
                        link->target->work));
            }
            if (f == frames) {
                // An empty map means no live token is in a final state; every token of the last
                // list then ends a path at no cost.
                if (use_final_costs && !final_costs.empty()) {
                    const auto found = final_costs.find(token);
                    if (found != final_costs.end())
                        lattice->SetFinal(state, fst::LatticeWeight(found->second, 0.0f));
                } else {
                    lattice->SetFinal(state, fst::LatticeWeight::One());
                }
            }
        }
    }
    return lattice->NumStates() > 0;
}

bool LatticeFasterDecoder::ExtractBestPath(Lattice* best_path, bool use_final_costs) const
{
    Lattice raw;
    // The result needs no check: on failure the lattice has no start state, so the shortest path
    // is empty and false is returned.
    GetRawLattice(&raw, use_final_costs);
    fst::ShortestPath(raw, best_path, 1, false, false, fst::LatticeWeight::Zero(), fst::kNoStateId, 1e-6f);
    return best_path->NumStates() > 0;
}

} // namespace eesen
