#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// Acoustic token text to the words it can stand for, in the order the CTC
// search tries them.
using TokenToWordMap = std::unordered_map<std::string, std::vector<std::string>>;

// Adds one line of a token-to-word table: the token, then its words, all
// separated by single spaces. The line's words replace any earlier list of the
// token. Empty words (from runs of spaces or a trailing space) are dropped: the
// search's prefix trie keeps the empty word for its root. A line without a
// token (empty, or starting with a space) adds nothing.
void AddTokenToWordsLine(const std::string& line, TokenToWordMap* map);
