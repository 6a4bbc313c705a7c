#include "engine/EngineResources.h"

#include "vad/VoiceActivityDetector.h"

#include <fst/symbol-table.h>

#include <fstream>
#include <istream>

namespace offline_asr {

const std::array<int, 48> kKoreanClassMap = {
    0,  -1, 1,  33, 35, 2,  4,  5,  6,  19, 10, 42, 44, 46, 39, 41, 16, 17, 40, 37, 38, 20, 23, 11,
    24, 13, 15, 3,  43, 22, 21, 14, 45, 9,  12, 25, 29, 27, 31, 30, 8,  7,  18, 28, 26, 32, 34, 36,
};

EngineResources::EngineResources() = default;
EngineResources::~EngineResources() = default;

void ReadTokenWords(std::istream &in, std::unordered_map<std::string, std::vector<std::string>> &table)
{
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> pieces;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t end = line.find(' ', start);
            if (end == std::string::npos)
                end = line.size();
            if (end > start)
                pieces.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        if (pieces.empty())
            continue;
        std::string key = std::move(pieces.front());
        pieces.erase(pieces.begin());
        table[key] = std::move(pieces);
    }
}

void ReadTokenList(std::istream &in, std::vector<std::string> &tokens)
{
    tokens.clear();
    std::string line;
    while (std::getline(in, line))
        tokens.push_back(line);
}

std::int64_t ModelFileSize(const std::string &path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return -1;
    return std::int64_t(file.tellg());
}

} // namespace offline_asr
