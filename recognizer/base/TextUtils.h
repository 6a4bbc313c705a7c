#pragma once

// String helpers of the readers and the input layer.

#include <cstdint>
#include <string>
#include <vector>

namespace kaldi_chain {

// Strict base-10 conversions: leading white space and a sign allowed,
// trailing white space allowed, anything else after the number, no digits,
// or a value out of range fails (the output is then unchanged).
bool StringToInt32(const std::string& text, int32_t* value);
bool StringToUint32(const std::string& text, uint32_t* value);

// Splits at any of delimiters. Without omit_empty, "a,,b" gives a, "", b and
// a trailing delimiter gives a final empty piece.
void SplitOnChars(
    const std::string& text, const char* delimiters, bool omit_empty, std::vector<std::string>* pieces);

// Ascending, each value once.
void SortDistinctInts(std::vector<int32_t>* values);

// "'x'" for a printable character, "[character N]" (signed value) otherwise.
std::string CharToPrintable(char c);

// True for the empty text and for any character outside letters, digits and
// "[]~#^_-+=:.,/".
bool NeedsShellQuotes(const std::string& text);
// Quotes for a POSIX shell: single quotes (a contained ' written as '\''),
// or double quotes when the text holds a ' and none of " ` $ \.
std::string ShellQuote(const std::string& text);
// The text as it should appear in a message: quoted only when needed.
std::string EscapeForMessage(const std::string& text);

} // namespace kaldi_chain
