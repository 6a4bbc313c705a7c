#pragma once

#include <string>

namespace fst {
class SymbolTable;
}

namespace eesen {

class DecodableInterface;
class LatticeFasterDecoder;

// Decodes every frame the decodable has ready (continuing the decoder's
// current utterance) and returns the words of the best path joined by single
// spaces; without a word table the result is empty. When no final state was
// reached the best partial path is used if allow_partial, else the result is
// empty. acoustic_scale and determinize are not read. Errors (no traceback,
// a word id the table lacks) throw std::runtime_error.
std::string DecodeUtteranceLatticeFaster(LatticeFasterDecoder& decoder, DecodableInterface& decodable,
    const fst::SymbolTable* word_syms, double acoustic_scale, bool determinize, bool allow_partial);

} // namespace eesen
