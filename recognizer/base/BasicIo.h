#pragma once

// Readers for the building blocks of model files: integers, reals, tokens
// and integer vectors, each in a binary and a text form chosen by the
// caller's binary flag. Every failure is a kaldi_chain error (a
// std::runtime_error after its line on standard error).
//
// Binary forms (little-endian): an integer is a size byte 4 and 4 bytes; a
// real is a size byte 4 or 8 and that many bytes; a token is its characters
// and one separator byte; an integer vector is a size byte 4, a 32-bit count
// and the values. Text forms are white-space separated, an integer vector
// written as "[ 1 2 3 ]".

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace kaldi_chain {

void ReadBasicType(std::istream& is, bool binary, int32_t* value);
// A binary float field may hold a double (narrowed) and the other way round.
void ReadBasicType(std::istream& is, bool binary, float* value);
void ReadBasicType(std::istream& is, bool binary, double* value);

// Reads one token and the white-space byte after it.
void ReadToken(std::istream& is, bool binary, std::string* token);
// Reads one token and whatever byte follows it; it must equal token, or, for
// a token starting with "<", token without that "<".
void ExpectToken(std::istream& is, bool binary, const std::string& token);
// A valid token is non-empty and holds no white space.
void CheckToken(const std::string& token);

// The count in a binary vector is never trusted for an allocation: values
// are read in bounded chunks, so a count larger than the stream holds is a
// read failure, not a huge allocation.
void ReadIntegerVector(std::istream& is, bool binary, std::vector<int32_t>* values);

// The optional marker at the start of a model file: NUL and "B" mean binary
// contents (both consumed); any other first byte means text (nothing
// consumed). NUL followed by anything but "B" fails.
bool ReadBinaryMarker(std::istream& is, bool* binary);

} // namespace kaldi_chain
