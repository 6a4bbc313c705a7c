/*
 * Converts text to integers, splits and sorts lists, and makes characters and strings presentable
 * in messages. The two 32-bit conversions share one 64-bit parser and add only their own range
 * check, so both accept the same syntax. Quoting goes in two steps: EscapeForMessage asks
 * NeedsShellQuotes and calls ShellQuote only when the answer is yes.
 */
#include "base/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kaldi_chain {

namespace {

// Base-10 into 64 bits; only white space may follow the number.
bool StringToInt64(const std::string& text, int64_t* value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll signals overflow only through errno and does not reset it on success, so a stale
    // ERANGE would reject a good number.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE)
        return false;
    for (const char* p = end; *p != '\0'; ++p) {
        if (!std::isspace(static_cast<unsigned char>(*p)))
            return false;
    }
    // An embedded NUL ends strtoll early; such a text is no number.
    if (static_cast<size_t>(end - begin) < text.size()
        && std::find(text.begin(), text.end(), '\0') != text.end())
        return false;
    *value = v;
    return true;
}

} // namespace

bool StringToInt32(const std::string& text, int32_t* value)
{
    int64_t v = 0;
    if (!StringToInt64(text, &v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool StringToUint32(const std::string& text, uint32_t* value)
{
    int64_t v = 0;
    // A minus sign parses, so "-1" must be caught here or the cast would turn it into 4294967295.
    if (!StringToInt64(text, &v) || v < 0 || v > static_cast<int64_t>(UINT32_MAX))
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

void SplitOnChars(
    const std::string& text, const char* delimiters, bool omit_empty, std::vector<std::string>* pieces)
{
    pieces->clear();
    size_t start = 0;
    for (;;) {
        const size_t found = text.find_first_of(delimiters, start);
        if (found == std::string::npos)
            break;
        if (!omit_empty || found > start)
            pieces->push_back(text.substr(start, found - start));
        start = found + 1;
    }
    // Without omit_empty the rest is pushed even when empty, so an empty text gives one empty
    // piece.
    if (!omit_empty || start < text.size())
        pieces->push_back(text.substr(start));
}

void SortDistinctInts(std::vector<int32_t>* values)
{
    std::sort(values->begin(), values->end());
    // unique drops only equal neighbours, so the sort has to come first.
    values->erase(std::unique(values->begin(), values->end()), values->end());
}

std::string CharToPrintable(char c)
{
    char buf[20];
    if (std::isprint(static_cast<unsigned char>(c)))
        std::snprintf(buf, sizeof buf, "'%c'", c);
    else
        std::snprintf(buf, sizeof buf, "[character %d]", static_cast<int>(static_cast<signed char>(c)));
    return buf;
}

bool NeedsShellQuotes(const std::string& text)
{
    if (text.empty())
        return true;
    static const char kSafe[] = "[]~#^_-+=:.,/";
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            continue;
        // strchr also matches the terminator of kSafe, so a NUL would pass as a listed character
        // without its own test.
        if (c == '\0' || std::strchr(kSafe, c) == nullptr)
            return true;
    }
    return false;
}

std::string ShellQuote(const std::string& text)
{
    const bool hasSingle = text.find('\'') != std::string::npos;
    const bool hasSpecial = text.find_first_of("\"`$\\") != std::string::npos;
    if (hasSingle && !hasSpecial)
        return "\"" + text + "\"";
    std::string out = "'";
    for (char c : text) {
        // Closes the quotes, adds an escaped quote and opens them again: a'$ becomes 'a'\''$'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

std::string EscapeForMessage(const std::string& text)
{
    return NeedsShellQuotes(text) ? ShellQuote(text) : text;
}

} // namespace kaldi_chain
