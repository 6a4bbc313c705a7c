/*
 * Appends values to a string in the machine's byte order, putting one size byte, 4 or 8, before a
 * number. Tokens have no size byte and end in a space instead, while Raw adds the bare bytes.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Builds the binary forms the model readers take (little-endian machine).
namespace binary_writer {

template <class T>
inline void Raw(std::string &out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

inline void Int(std::string &out, int32_t v)
{
    out += '\x04';
    Raw(out, v);
}

inline void Float(std::string &out, float v)
{
    out += '\x04';
    Raw(out, v);
}

inline void Double(std::string &out, double v)
{
    out += '\x08';
    Raw(out, v);
}

inline void Token(std::string &out, const std::string &token)
{
    out += token;
    out += ' ';
}

inline void IntVector(std::string &out, const std::vector<int32_t> &values)
{
    // One size byte serves the count and the values: {1, 2, 3} takes 1 + 4 + 12 = 17 bytes.
    out += '\x04';
    Raw(out, static_cast<int32_t>(values.size()));
    for (int32_t v : values)
        Raw(out, v);
}

} // namespace binary_writer
