/*
 * Runs a one-best token-passing search over a decoding graph, one score row at a time. Loading
 * fills tables indexed by transition id and by graph state, and its checks let the search index
 * them without further tests. The stream state holds two slots of tokens and histories: a row
 * expands the current slot into the other, epsilon arcs are then followed inside that other slot,
 * and the slots swap. The token counts, not the vector sizes, tell how many entries of a slot are
 * live. The scratch tables belong to the core, so AdvanceChunk calls on one core must not overlap.
 */
#include "decoder/ChainDecoderCore.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fst/symbol-table.h>

#include "base/Input.h"
#include "base/Logging.h"
#include "decoder/ChainDecoderConfig.h"
#include "decoder/ChainStreamState.h"
#include "decoder/CheckScoreRow.h"
#include "decoder/ReadWordTable.h"
#include "hmm/TransitionModel.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Appends a space and the label in decimal.
void AppendLabel(std::string& history, int32_t label)
{
    // The longest int32_t in decimal, -2147483648, takes 11 characters, so 16 suffice; to_chars
    // writes no terminator, hence the append by range.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof(digits), label).ptr;
    history.push_back(' ');
    history.append(digits, end);
}

// Stores (cost, graph_state) as token i of the slot with the history of token
// from of from_histories followed by label, growing the lists when i is at
// their end. from_histories may be the slot's own history list.
void StoreToken(std::vector<ChainToken>& tokens, std::vector<std::string>& histories, int32_t i, float cost,
    int32_t graph_state, const std::vector<std::string>& from_histories, int32_t from, int32_t label)
{
    if (static_cast<size_t>(i) == tokens.size())
        tokens.emplace_back();
    if (static_cast<size_t>(i) == histories.size())
        histories.emplace_back();
    tokens[i].cost = cost;
    tokens[i].state = graph_state;
    std::string& history = histories[i];
    // The source is looked up by index only now, after the lists have grown: when both lists are
    // the same one, emplace_back may have moved its strings.
    history.assign(from_histories[from]);
    // Label 0 is epsilon and produces no word, so the history is carried over unchanged.
    if (label != 0)
        AppendLabel(history, label);
}

// Runs load, which reads the model file at path; any error it raises is
// raised again naming the file, so that the caller learns which file of the
// model folder is at fault (the readers' own errors may carry no text).
template <typename Load> void LoadModelFile(const std::string& path, const char* what, Load load)
{
    try {
        load();
    } catch (const std::exception& e) {
        const std::string why = eesen::ErrorText(e);
        EESEN_ERR("ChainDecoderCore::LoadModels")
            << "Could not load " << what << " " << path << (why.empty() ? std::string() : ": " + why);
    }
}

} // namespace

// Defined here because the header only forward-declares the symbol table and the transition model,
// and unique_ptr needs the complete types to delete them.
ChainDecoderCore::ChainDecoderCore() = default;

ChainDecoderCore::~ChainDecoderCore()
{
    m_graph.reset();
    m_words.reset();
    m_transition_model.reset();
}

void ChainDecoderCore::LoadModels(const ChainDecoderConfig& config)
{
    config.Check();
    LoadModelFile(config.model_path, "the transition model", [this, &config] {
        bool binary = false;
        kaldi_chain::Input input(config.model_path, &binary);
        auto model = std::make_unique<kaldi_chain::TransitionModel>();
        model->Read(input.Stream(), binary);
        input.Close();
        // Handed over only after reading and closing have succeeded, so an error leaves the member
        // as it was.
        m_transition_model = std::move(model);
    });
    m_words = ReadWordTable(config.words_path);
    LoadModelFile(config.graph_path, "the decoding graph", [this, &config] {
        m_graph = ReadConstFstGraph(config.graph_path, kGraphBufferBytes, 1);
        if (!m_graph)
            KALDI_CHAIN_ERR("ChainDecoderCore::LoadModels")
                << "Could not read a decoding graph from " << config.graph_path;
    });
    m_beam = static_cast<float>(config.beam);
    m_max_active = config.max_active;
    m_min_active = config.min_active;

    m_pdf_count = m_transition_model->PdfCount();
    const int32_t num_ids = m_transition_model->NumTransitionIds();
    // Transition ids start at 1, so the table has one extra entry and can be indexed by an arc's
    // input label directly.
    m_pdf_of_id.assign(num_ids + 1, -1);
    for (int32_t id = 1; id <= num_ids; ++id)
        m_pdf_of_id[id] = m_transition_model->TransitionIdToPdf(id);
    // Runs last because it looks up arc labels in the pdf table built above; the wrapper makes its
    // errors name the graph file.
    LoadModelFile(config.graph_path, "the decoding graph", [this] { CheckGraph(); });
}

void ChainDecoderCore::CheckGraph()
{
    const ConstGraph& graph = *m_graph;
    const int32_t num_states = graph.NumStates();
    if (graph.Start() < 0 || graph.Start() >= num_states)
        KALDI_CHAIN_ERR("ChainDecoderCore::LoadModels") << "The decoding graph has no start state";
    const int32_t num_ids = static_cast<int32_t>(m_pdf_of_id.size()) - 1;
    m_max_reachable_pdf = -1;
    m_has_epsilon.assign(num_states, 0);
    for (int32_t s = 0; s < num_states; ++s) {
        for (fst::ArcIterator<ConstGraph> it(graph, s); !it.Done(); it.Next()) {
            const fst::StdArc& arc = it.Value();
            // ExpandEmittingArcs uses the label as an index into the id scores without a bounds
            // check and relies on this test.
            if (arc.ilabel < 0 || arc.ilabel > num_ids)
                KALDI_CHAIN_ERR("ChainDecoderCore::LoadModels")
                    << "Decoding graph arc from state " << s << " has input label " << arc.ilabel
                    << ", which is not a transition id of the model (1 to " << num_ids << ")";
            // The search indexes its per-state tables by nextstate unchecked, so a bad target has
            // to be caught here.
            if (arc.nextstate < 0 || arc.nextstate >= num_states)
                KALDI_CHAIN_ERR("ChainDecoderCore::LoadModels")
                    << "Decoding graph arc from state " << s << " leads to state " << arc.nextstate
                    << ", which the graph does not have";
            if (arc.ilabel != 0)
                m_max_reachable_pdf = std::max(m_max_reachable_pdf, m_pdf_of_id[arc.ilabel]);
            else
                m_has_epsilon[s] = 1;
        }
    }
    // Between frames every entry is -1: ExpandEmittingArcs and ProcessNonEmitting set entries, and
    // the latter clears them again before it returns.
    m_index_of_state.assign(num_states, -1);
}

void ChainDecoderCore::AdvanceChunk(ChainStreamState& state)
{
    // A state whose slots are not set up is started like a new utterance, even if its flag is
    // clear. This comes before the test for rows, so a chunk without rows still seeds the start
    // token.
    if (state.first_chunk || state.token_slots.size() != 2 || state.history_slots.size() != 2
        || state.token_counts.size() != 2)
        StartDecoding(state);
    if (!state.score_rows)
        return;
    for (const std::vector<double>& row : *state.score_rows) {
        CheckScoreRow(row.data(), row.size(), m_frames_decoded, "ChainDecoderCore::AdvanceChunk");
        // The comparison is signed so that a graph with no emitting arc, whose largest pdf id is
        // -1, accepts a row of any length. With a largest id of 5, a row needs at least 6 values.
        if (static_cast<int64_t>(row.size()) <= m_max_reachable_pdf)
            KALDI_CHAIN_ERR("ChainDecoderCore::AdvanceChunk")
                << "A score row has " << row.size() << " values, but the decoding graph reaches pdf id "
                << m_max_reachable_pdf;
        const float cutoff = ExpandEmittingArcs(state, row);
        ProcessNonEmitting(state, cutoff);
        // Both steps above wrote to the slot that is not current; the swap makes their result the
        // source for the next row and for BestHypothesisText.
        state.current_slot = 1 - state.current_slot;
        ++m_frames_decoded;
    }
}

void ChainDecoderCore::StartDecoding(ChainStreamState& state)
{
    state.token_slots.resize(2);
    state.history_slots.resize(2);
    state.token_counts.resize(2, 0);
    if (state.current_slot != 0 && state.current_slot != 1)
        state.current_slot = 0;
    // The seed goes into the slot that is not current, because that is the one ProcessNonEmitting
    // extends.
    const int32_t next = 1 - state.current_slot;
    std::vector<ChainToken>& tokens = state.token_slots[next];
    std::vector<std::string>& histories = state.history_slots[next];
    if (tokens.empty())
        tokens.emplace_back();
    if (histories.empty())
        histories.emplace_back();
    tokens[0].cost = 0.0f;
    tokens[0].state = m_graph->Start();
    histories[0].clear();
    state.token_counts[next] = 1;
    m_frames_decoded = 0;
    // The start token costs 0, so the beam itself serves as the cutoff.
    ProcessNonEmitting(state, m_beam);
    state.current_slot = next;
    state.first_chunk = false;
}

// Starts from the best cost plus the beam, tightens that when more than max_active tokens compete,
// and loosens it when fewer than min_active would survive. With best 3 and beam 10 the cutoff is
// 13; if the cost at sorted position max_active is 9, the cutoff becomes 9 and the adaptive beam 9
// - 3 + 0.5 = 6.5. With no more than min_active tokens, but at least one of finite cost, both
// results are infinite and nothing is pruned.
float ChainDecoderCore::ComputeCutoff(ChainStreamState& state, float* adaptive_beam, int32_t* best_index)
{
    const int32_t current = state.current_slot;
    const std::vector<ChainToken>& tokens = state.token_slots[current];
    const int32_t n = state.token_counts[current];
    // The selection below reorders its input, so it works on a copy of the costs; the tokens keep
    // their positions and best_index stays valid.
    std::vector<float>& costs = state.cost_scratch;
    costs.resize(n);
    float best = kInfinity;
    *best_index = -1;
    for (int32_t k = 0; k < n; ++k) {
        costs[k] = tokens[k].cost;
        if (tokens[k].cost < best) {
            best = tokens[k].cost;
            *best_index = k;
        }
    }
    const float beam_cutoff = best + m_beam;
    float max_cutoff = kInfinity;
    if (n > m_max_active) {
        std::nth_element(costs.begin(), costs.begin() + m_max_active, costs.begin() + n);
        max_cutoff = costs[m_max_active];
    }
    if (max_cutoff < beam_cutoff) {
        *adaptive_beam = max_cutoff - best + m_beam_delta;
        return max_cutoff;
    }
    float min_cutoff = kInfinity;
    if (n > m_min_active) {
        // If the first selection ran, the max_active smallest costs now stand at the front, so
        // searching those is enough. Since min_active is below both n and max_active, the position
        // lies inside the range.
        const int32_t considered = std::min(n, m_max_active);
        std::nth_element(costs.begin(), costs.begin() + m_min_active, costs.begin() + considered);
        min_cutoff = costs[m_min_active];
    }
    if (min_cutoff > beam_cutoff) {
        *adaptive_beam = min_cutoff - best + m_beam_delta;
        return min_cutoff;
    }
    *adaptive_beam = m_beam;
    return beam_cutoff;
}

float ChainDecoderCore::ExpandEmittingArcs(ChainStreamState& state, const std::vector<double>& row)
{
    const int32_t current = state.current_slot;
    const int32_t next = 1 - current;
    // Only the count is reset; the old tokens and strings stay as storage that StoreToken
    // overwrites.
    state.token_counts[next] = 0;
    float adaptive_beam = 0.0f;
    int32_t best_index = -1;
    const float cutoff = ComputeCutoff(state, &adaptive_beam, &best_index);

    const std::vector<ChainToken>& tokens = state.token_slots[current];
    const std::vector<std::string>& histories = state.history_slots[current];
    std::vector<ChainToken>& next_tokens = state.token_slots[next];
    std::vector<std::string>& next_histories = state.history_slots[next];
    const ConstGraph& graph = *m_graph;

    // One pass over the row in memory order, so that the arcs below read
    // their scores from a compact table instead of all over the row. Ids
    // whose pdf lies beyond the row are on no graph arc (AdvanceChunk checked
    // the row against the graph) and score nothing.
    const size_t num_ids = m_pdf_of_id.size();
    const int64_t row_size = static_cast<int64_t>(row.size());
    m_id_scores.resize(num_ids);
    for (size_t id = 1; id < num_ids; ++id) {
        const int32_t pdf = m_pdf_of_id[id];
        m_id_scores[id] = (pdf >= 0 && pdf < row_size) ? static_cast<float>(row[pdf]) : -kInfinity;
    }
    const float* id_scores = m_id_scores.data();

    float next_cutoff = kInfinity;
    float cost_offset = 0.0f;
    if (best_index >= 0) {
        const ChainToken best = tokens[best_index];
        // Subtracting the best cost from every new cost keeps the numbers small over long
        // utterances, where float would lose precision, and does not change their order within the
        // frame.
        cost_offset = -best.cost;
        for (fst::ArcIterator<ConstGraph> it(graph, best.state); !it.Done(); it.Next()) {
            const fst::StdArc& arc = it.Value();
            if (arc.ilabel == 0)
                continue;
            const float score = id_scores[arc.ilabel];
            const float w = arc.weight.Value() + cost_offset - score + best.cost;
            // Expanding the best token first gives a tight limit before the main pass. With best
            // cost 50, arc weight 1, score -2 and adaptive beam 10, w is 1 - 50 + 2 + 50 = 3 and
            // the limit becomes 13.
            next_cutoff = std::min(next_cutoff, w + adaptive_beam);
        }
    }

    int32_t& count = state.token_counts[next];
    const int32_t n = state.token_counts[current];
    // The graph is far larger than the caches: the arcs of a token a few
    // places ahead are fetched while this one is expanded.
    constexpr int32_t kLookAhead = 4;
    for (int32_t k = 0; k < n; ++k) {
        if (k + kLookAhead < n) {
            fst::ArcIterator<ConstGraph> ahead(graph, tokens[k + kLookAhead].state);
            if (!ahead.Done())
                __builtin_prefetch(&ahead.Value());
        }
        const ChainToken token = tokens[k];
        if (token.cost > cutoff)
            continue;
        for (fst::ArcIterator<ConstGraph> it(graph, token.state); !it.Done(); it.Next()) {
            const fst::StdArc& arc = it.Value();
            if (arc.ilabel == 0)
                continue;
            const float score = id_scores[arc.ilabel];
            const float new_cost = token.cost + (cost_offset - score) + arc.weight.Value();
            if (new_cost > next_cutoff)
                continue;
            // The limit only ever tightens, so tokens stored earlier in the pass may end up above
            // it; the epsilon step does not expand those, as it compares costs with the returned
            // value.
            next_cutoff = std::min(new_cost + adaptive_beam, next_cutoff);
            // The entries set here stay set on return, so ProcessNonEmitting has to run on this
            // slot before another row is expanded.
            int32_t& index = m_index_of_state[arc.nextstate];
            if (index < 0) {
                index = count;
                StoreToken(
                    next_tokens, next_histories, count, new_cost, arc.nextstate, histories, k, arc.olabel);
                ++count;
            } else if (next_tokens[index].cost > new_cost) {
                StoreToken(
                    next_tokens, next_histories, index, new_cost, arc.nextstate, histories, k, arc.olabel);
            }
        }
    }
    return next_cutoff;
}

void ChainDecoderCore::ProcessNonEmitting(ChainStreamState& state, float cutoff)
{
    const int32_t slot = 1 - state.current_slot;
    std::vector<ChainToken>& tokens = state.token_slots[slot];
    std::vector<std::string>& histories = state.history_slots[slot];
    int32_t& count = state.token_counts[slot];
    const ConstGraph& graph = *m_graph;

    m_queue.clear();
    m_epsilon_depth.assign(count, 0);
    for (int32_t i = 0; i < count; ++i) {
        // After an expansion this repeats what is already there, but the seed from StartDecoding
        // is not in the table until now.
        m_index_of_state[tokens[i].state] = i;
        m_queue.push_back(i);
    }
    // First in, first out: m_queue grows at the back and is read from head.
    for (size_t head = 0; head < m_queue.size(); ++head) {
        const int32_t k = m_queue[head];
        // A copy is needed, since StoreToken may grow the list in the loop below and leave a
        // reference dangling. Reading it only now also picks up an improvement made while the
        // entry was waiting.
        const ChainToken token = tokens[k];
        if (token.cost > cutoff || !m_has_epsilon[token.state])
            continue;
        const int32_t depth = m_epsilon_depth[k] + 1;
        for (fst::ArcIterator<ConstGraph> it(graph, token.state); !it.Done(); it.Next()) {
            const fst::StdArc& arc = it.Value();
            if (arc.ilabel != 0)
                continue;
            // A self-loop leads back to the same token, so it is skipped with a warning instead of
            // being followed.
            if (arc.nextstate == token.state) {
                std::printf("Warning, detected self-loop state [%d] in ProcessNonEmitting.", token.state);
                std::fflush(stdout);
                continue;
            }
            const float new_cost = token.cost + arc.weight.Value();
            // Written as a negation so that a cost that is not a number is dropped too, as is one
            // equal to the cutoff.
            if (!(new_cost < cutoff))
                continue;
            int32_t& index = m_index_of_state[arc.nextstate];
            if (index < 0) {
                index = count;
                StoreToken(tokens, histories, count, new_cost, arc.nextstate, histories, k, arc.olabel);
                // The new token's position equals the old count, so this push keeps the depth list
                // aligned with the token list.
                m_epsilon_depth.push_back(depth);
                m_queue.push_back(count);
                ++count;
            } else if (tokens[index].cost > new_cost) {
                // The path that improves this token has depth + 1 states, all of them
                // in this slot; more states than the slot holds means it runs round an
                // epsilon cycle of negative cost, which could otherwise be followed
                // for ever.
                if (depth + 1 > count) {
                    // For example, take two tokens A and B with arcs A to B and B back to A of
                    // negative total cost. A has depth 0 and B depth 1, so the way back has depth
                    // 2, and 2 + 1 exceeds the count of 2.
                    std::printf(
                        "Warning, detected self-loop state [%d] in ProcessNonEmitting.", arc.nextstate);
                    std::fflush(stdout);
                    continue;
                }
                const int32_t i = index;
                StoreToken(tokens, histories, i, new_cost, arc.nextstate, histories, k, arc.olabel);
                m_epsilon_depth[i] = depth;
                // Queued again because tokens reached from this one were computed from its old,
                // higher cost.
                m_queue.push_back(i);
            }
        }
    }
    // Clears just the entries of live tokens, which is far cheaper than refilling a table as long
    // as the graph has states. A leftover index would make the next frame take an unvisited state
    // for one that already has a token.
    for (int32_t i = 0; i < count; ++i)
        m_index_of_state[tokens[i].state] = -1;
}

std::string ChainDecoderCore::BestHypothesisText(const ChainStreamState& state) const
{
    std::string result;
    const int32_t current = state.current_slot;
    // A state that has not been started has no slots yet and gives an empty text.
    if (state.token_slots.size() != 2 || state.token_counts.size() != 2)
        return result;
    const std::vector<ChainToken>& tokens = state.token_slots[current];
    const int32_t n = state.token_counts[current];
    int32_t best_index = -1;
    float best = kInfinity;
    for (int32_t k = 0; k < n; ++k) {
        // The first token is taken whatever its cost, so a slot with tokens always yields one.
        // Final weights of the graph are not consulted, as the text may be asked for in
        // mid-utterance.
        if (best_index < 0 || tokens[k].cost < best) {
            best = tokens[k].cost;
            best_index = k;
        }
    }
    if (best_index < 0)
        return result;
    const std::string& history = state.history_slots[current][best_index];
    const char* p = history.c_str();
    while (*p != '\0') {
        char* end = nullptr;
        // strtol skips the space in front of each label, so " 12 7" gives 12 and then 7; when it
        // finds no more digits, end equals p and the loop stops.
        const long id = std::strtol(p, &end, 10);
        if (end == p)
            break;
        p = end;
        if (id == 0)
            continue;
        const std::string word = m_words->Find(static_cast<int64_t>(id));
        // An id missing from the symbol table comes back as an empty string; skipping it also
        // guards the look at word[0] below.
        if (word.empty())
            continue;
        // A word starting with an apostrophe attaches to the one before it: "it" and "'s" give
        // "it's".
        if (!result.empty() && word[0] != '\'')
            result.push_back(' ');
        result.append(word);
    }
    return result;
}
