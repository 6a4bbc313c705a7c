#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/ReadConstFstGraph.h"

namespace fst {
class SymbolTable;
}
namespace kaldi_chain {
class TransitionModel;
}
struct ChainDecoderConfig;
struct ChainStreamState;

// The chain decoder's models and its one-best token-passing search. Tokens
// carry their output-label history as text instead of back-pointers, so the
// best text of the utterance so far is available after every chunk.
class ChainDecoderCore
{
public:
    ChainDecoderCore();
    ~ChainDecoderCore();

    ChainDecoderCore(const ChainDecoderCore&) = delete;
    ChainDecoderCore& operator=(const ChainDecoderCore&) = delete;

    // Reads the transition model, the word table and the graph, and checks that
    // every graph arc can be scored: its input label is 0 or a transition id
    // of the model and its next state exists. Any failure is an error naming
    // the file.
    void LoadModels(const ChainDecoderConfig& config);

    // Seeds a new utterance when the state's first-chunk flag is set, then
    // decodes every score row of the chunk. A row shorter than the largest pdf
    // id the graph can reach, or holding a score that is no finite number, is
    // an error, raised before the row is used.
    void AdvanceChunk(ChainStreamState& state);

    // Words of the best token of the current slot joined by spaces (none
    // before a word starting with "'"); empty without tokens.
    std::string BestHypothesisText(const ChainStreamState& state) const;

    int32_t PdfCount() const { return m_pdf_count; }
    // Largest pdf id of any graph arc, -1 for none.
    int32_t MaxReachablePdf() const { return m_max_reachable_pdf; }
    const ConstGraph& Graph() const { return *m_graph; }

private:
    void StartDecoding(ChainStreamState& state);
    // Cutoff for expanding the current slot; adaptive_beam and best_index
    // (-1 for none) are outputs.
    float ComputeCutoff(ChainStreamState& state, float* adaptive_beam, int32_t* best_index);
    // Expands the current slot over one row into the next slot and returns the
    // cutoff for the epsilon step.
    float ExpandEmittingArcs(ChainStreamState& state, const std::vector<double>& row);
    // Follows epsilon arcs within the next slot.
    void ProcessNonEmitting(ChainStreamState& state, float cutoff);
    void CheckGraph();

    // Declared so that the graph goes first, then the words, then the model.
    std::unique_ptr<kaldi_chain::TransitionModel> m_transition_model;
    std::unique_ptr<fst::SymbolTable> m_words;
    std::unique_ptr<ConstGraph> m_graph;

    float m_beam = 0.0f;
    int32_t m_max_active = 0;
    int32_t m_min_active = 0;
    const float m_beam_delta = 0.5f;

    int32_t m_pdf_count = 0;
    std::vector<int32_t> m_pdf_of_id; // pdf id by transition id; entry 0 unused
    int32_t m_max_reachable_pdf = -1; // largest pdf id of any graph arc
    int64_t m_frames_decoded = 0;     // score rows of the utterance so far
    // 1 for graph states with an epsilon arc: the epsilon step skips the
    // others without touching the graph.
    std::vector<uint8_t> m_has_epsilon;

    // Scratch reused across frames: token index of a graph state in the slot
    // being filled (-1 for none), the epsilon queue, and for every token of
    // that slot the number of epsilon arcs on the path that last set its cost.
    std::vector<int32_t> m_index_of_state;
    // The row being decoded, as the float score of every transition id.
    std::vector<float> m_id_scores;
    std::vector<int32_t> m_queue;
    std::vector<int32_t> m_epsilon_depth;
};
