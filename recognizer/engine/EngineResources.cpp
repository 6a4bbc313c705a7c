/*
 * Defines the Korean column-to-class map and the two readers that fill the Chinese token tables
 * from model files.
 */
#include "engine/EngineResources.h"

#include "base/ModelFile.h"
#include "vad/VoiceActivityDetector.h"

#include <fst/symbol-table.h>

namespace offline_asr {

const std::array<int, kKoreanScoreColumns> kKoreanClassMap = {0, -1, 1, 33, 35, 2, 4, 5, 6, 19, 10, 42, 44,
    46, 39, 41, 16, 17, 40, 37, 38, 20, 23, 11, 24, 13, 15, 3, 43, 22, 21, 14, 45, 9, 12, 25, 29, 27, 31, 30,
    8, 7, 18, 28, 26, 32, 34, 36};

// Both are defined here because deleting the unique_ptr members needs the complete detector and
// symbol-table types, which the header only forward-declares.
EngineResources::EngineResources() = default;
EngineResources::~EngineResources() = default;

void ReadTokenWords(ModelFile& in, TokenToWordMap& table)
{
    std::string line;
    while (in.ReadLine(line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Leading spaces are empty pieces before the token.
        const std::size_t start = line.find_first_not_of(' ');
        // A line that is empty or all spaces gives npos and is skipped; "  a b" is passed on as "a
        // b".
        if (start != std::string::npos)
            AddTokenToWordsLine(line.substr(start), &table);
    }
}

void ReadTokenList(ModelFile& in, std::vector<std::string>& tokens)
{
    tokens.clear();
    std::string line;
    while (in.ReadLine(line))
        tokens.push_back(line);
}

} // namespace offline_asr
