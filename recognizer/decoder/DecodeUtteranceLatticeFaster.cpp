/*
 * Runs the lattice decoder over the ready frames and turns its best path into a line of words. A
 * search that ended outside every final state gives either empty text or a partial result, as the
 * caller chooses. The path's output labels are then looked up one by one in the word table.
 */
#include "decoder/DecodeUtteranceLatticeFaster.h"

#include <limits>
#include <vector>

#include <fst/symbol-table.h>

#include "base/Logging.h"
#include "decoder/LatticeFasterDecoder.h"
#include "decoder/ReadLinearPath.h"
#include "lattice/DecodableInterface.h"

namespace eesen {

std::string DecodeUtteranceLatticeFaster(LatticeFasterDecoder& decoder, DecodableInterface& decodable,
    const fst::SymbolTable* word_syms, double /*acoustic_scale*/, bool /*determinize*/, bool allow_partial)
{
    decoder.DecodeFrames(decodable, -1);
    if (decoder.FinalCostGap() == std::numeric_limits<float>::infinity()) {
        if (!allow_partial) {
            EESEN_WARN("eesen::DecodeUtteranceLatticeFaster") << "Not producing output for utterance "
                                                              << " since no final-state reached and "
                                                              << "--allow-partial=false.\n";
            return std::string();
        }
        EESEN_WARN("eesen::DecodeUtteranceLatticeFaster") << "Outputting partial output for utterance "
                                                          << " since no final-state reached\n";
    }
    Lattice best_path;
    // The same call serves partial output: when no live token is in a final state, the raw lattice
    // treats every token of the last frame as final.
    if (!decoder.ExtractBestPath(&best_path, true))
        EESEN_ERR("eesen::DecodeUtteranceLatticeFaster") << "Failed to get traceback for utterance ";
    std::vector<int32_t> input_labels;
    std::vector<int32_t> words;
    fst::LatticeWeight weight;
    ReadLinearPath(best_path, &input_labels, &words, &weight);
    std::string result;
    if (word_syms) {
        for (const int32_t id : words) {
            const std::string word = word_syms->Find(static_cast<int64_t>(id));
            // Find gives an empty string for an id the table lacks, so a word stored as empty is
            // refused too.
            if (word.empty())
                EESEN_ERR("eesen::DecodeUtteranceLatticeFaster")
                    << "Word-id " << id << " not in symbol table.";
            result += word;
            result += ' ';
        }
    }
    if (!result.empty() && result.back() == ' ')
        result.pop_back();
    return result;
}

} // namespace eesen
