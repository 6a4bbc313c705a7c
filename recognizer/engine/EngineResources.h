#pragma once

#include "base/Matrix.h"
#include "ctc/TokenToWords.h"
#include "decoder/ChainDecoderConfig.h"
#include "decoder/ChainStreamState.h"
#include "decoder/LatticeDecoderOptions.h"
#include "lattice/DecodableMatrixScaled.h"
#include "nnet/RecurrentAcousticModel.h"
#include "nnet/TdnnAcousticModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ModelFile;
class VoiceActivityDetector;

namespace fst {
class SymbolTable;
}

namespace offline_asr {

constexpr int kChineseClasses = 1268;
constexpr int kKoreanScoreColumns = 48;

// Column j of the Korean decoder's scores takes the model class given here;
// -1: no class, the floor score.
extern const std::array<int, kKoreanScoreColumns> kKoreanClassMap;

// The process-wide resources that OfflineAsrInit() builds once and every
// language load reuses: model storage, the voice-activity detector, the
// recurrent state, the search state, and the tables read from the model
// folder.
struct EngineResources
{
    EngineResources();
    ~EngineResources();

    // Model storage, allocated once and left untouched until a load fills
    // it, so that switching languages never allocates a large block.
    std::unique_ptr<float[]> weight_buffer;      // acoustic weights, every language
    std::unique_ptr<float[]> punctuation_buffer; // punctuation weights, English or Chinese

    std::unique_ptr<VoiceActivityDetector> vad;
    // Triangular mel filters of the log-mel front end (40 x 257).
    std::vector<double> logmel_filters;
    // Hidden states of the five forward recurrent layers between passes.
    RecurrentState recurrent_state;

    int hidden_size = 512; // width of the Chinese model's hidden layers
    bool small_chinese_model = true;

    // Chinese: acoustic token -> the words it may stand for; tokens in
    // class order, 0 the blank.
    TokenToWordMap token_to_words;
    std::vector<std::string> token_list;
    // Korean word table, none when its file is missing.
    std::unique_ptr<fst::SymbolTable> korean_words;
    // Why a table file that is there could not be read, by file name: the
    // tables are read for every language, so a broken one only fails the
    // language that needs it.
    std::map<std::string, std::string> table_errors;
    eesen::LatticeDecoderOptions lattice_options;
    Matrix score_matrix;
    std::unique_ptr<eesen::DecodableMatrixScaled> decodable;

    // Constructed with the process and reused by every load: the time-delay
    // network of English and Japanese, the chain decoder's search state and
    // its configuration.
    TdnnAcousticModel tdnn;
    ChainStreamState chain_state;
    ChainDecoderConfig chain_config;
};

// Reads "pinyin2word" lines: the first piece is a token, the others the
// words it stands for; a later line of the same token replaces the list.
// Line-end CRs, empty pieces and lines without a token are ignored.
void ReadTokenWords(ModelFile& in, TokenToWordMap& table);

// Reads "vocab.txt_ch": one token per line, taken as it stands.
void ReadTokenList(ModelFile& in, std::vector<std::string>& tokens);

} // namespace offline_asr
