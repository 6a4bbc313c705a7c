/*
 * Splits, joins and counts text byte by byte; both joining functions work on the pieces from
 * SplitBySpace.
 */
#include "ctc/ResultText.h"

void SplitBySpace(const std::string& text, std::vector<std::string>* pieces)
{
    if (text.empty())
        return;
    size_t start = 0;
    // With two spaces between a and b, the loop adds "a" and an empty piece, and the push after it
    // adds "b".
    for (size_t space = text.find(' '); space != std::string::npos; space = text.find(' ', start)) {
        pieces->push_back(text.substr(start, space - start));
        start = space + 1;
    }
    pieces->push_back(text.substr(start));
}

std::string JoinWithoutSpaces(const std::string& text)
{
    std::vector<std::string> pieces;
    SplitBySpace(text, &pieces);
    std::string joined;
    for (const std::string& piece : pieces)
        joined += piece;
    return joined;
}

bool JoinIfSingleCharTokens(const std::string& text, std::string* output)
{
    std::vector<std::string> pieces;
    SplitBySpace(text, &pieces);
    for (const std::string& piece : pieces) {
        if (piece.size() > 1)
            return false;
        *output += piece;
    }
    return true;
}

unsigned Utf8CharCount(const std::string& text)
{
    unsigned count = 0;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes 0x80 to 0xBF continue a character, so the two bytes C3 A9 count once, by the lead
        // byte.
        if (byte < 0x80 || byte > 0xBF)
            ++count;
    }
    return count;
}
