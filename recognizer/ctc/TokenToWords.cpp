/*
 * Turns a table line into a map entry by splitting it at spaces, with the first piece as the key
 * and the non-empty rest as its words.
 */
#include "ctc/TokenToWords.h"

#include "ctc/ResultText.h"

void AddTokenToWordsLine(const std::string& line, TokenToWordMap* map)
{
    std::vector<std::string> pieces;
    SplitBySpace(line, &pieces);
    if (pieces.empty() || pieces.front().empty())
        return;
    std::vector<std::string> words;
    for (size_t i = 1; i < pieces.size(); ++i) {
        if (!pieces[i].empty())
            words.push_back(std::move(pieces[i]));
    }
    (*map)[pieces.front()] = std::move(words);
}
