#pragma once

#include <string>
#include <vector>

// Small text helpers for result texts and word tables. Texts are UTF-8.

// Appends the pieces of text between single spaces to pieces: runs of spaces
// give empty pieces and the text after the last space is always the last
// piece ("a " gives "a" and ""). An empty text adds nothing.
void SplitBySpace(const std::string& text, std::vector<std::string>* pieces);

// The text with every space removed.
std::string JoinWithoutSpaces(const std::string& text);

// Appends the space-separated pieces to output while each is at most one byte
// long; true when all were, false at the first longer piece (output then holds
// a partial join the caller does not use).
bool JoinIfSingleCharTokens(const std::string& text, std::string* output);

// The number of characters: bytes that are not UTF-8 continuation bytes.
unsigned Utf8CharCount(const std::string& text);
