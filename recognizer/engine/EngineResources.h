#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class VoiceActivityDetector;

namespace fst {
class SymbolTable;
}

namespace offline_asr {

constexpr std::size_t kGraphBufferBytes = 230000000;
constexpr std::size_t kWeightBufferFloats = 15026176; // 60,104,704 bytes
constexpr std::size_t kPunctuationBufferBytes = 24379616;
constexpr int kRecurrentLayers = 5;
constexpr int kRecurrentStateWidth = 768;
constexpr int kChineseClasses = 1268;
// A Chinese model file up to this size is the small variant.
constexpr std::int64_t kSmallChineseModelBytes = 16777216;

// Column j of the Korean decoder's scores takes the model class given here;
// -1: no class, the floor score.
extern const std::array<int, 48> kKoreanClassMap;

// The process-wide resources that OfflineAsrInit() builds once and every
// language load reuses: model storage, the voice-activity detector, the
// recurrent state, and the tables read from the model folder.
struct EngineResources
{
    EngineResources();
    ~EngineResources();

    // Model storage, allocated once and left untouched until a load fills
    // it, so that switching languages never allocates a large block.
    std::unique_ptr<char[]> graph_buffer;
    std::unique_ptr<float[]> weight_buffer;
    std::unique_ptr<char[]> punctuation_buffer;

    std::unique_ptr<VoiceActivityDetector> vad;
    // Hidden states of the five forward recurrent layers between passes.
    std::vector<std::vector<float>> recurrent_state;

    int hidden_size = 512; // width of the Chinese model's hidden layers
    bool small_chinese_model = true;

    // Chinese: acoustic token -> the words it may stand for; tokens in
    // class order, 0 the blank.
    std::unordered_map<std::string, std::vector<std::string>> token_to_words;
    std::vector<std::string> token_list;
    // Korean word table, none when its file is missing.
    std::unique_ptr<fst::SymbolTable> korean_words;
};

// Reads "pinyin2word" lines: the first piece is a token, the others the
// words it stands for; a later line of the same token replaces the list.
// Pieces are separated by spaces; empty pieces and line-end CRs are ignored,
// as are lines without a token.
void ReadTokenWords(std::istream &in, std::unordered_map<std::string, std::vector<std::string>> &table);

// Reads "vocab.txt_ch": one token per line, taken as it stands.
void ReadTokenList(std::istream &in, std::vector<std::string> &tokens);

// The size of a file in bytes, -1 when it cannot be opened.
std::int64_t ModelFileSize(const std::string &path);

} // namespace offline_asr
