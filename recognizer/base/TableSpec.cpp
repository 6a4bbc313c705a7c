/*
 * Parses table specifiers of the form "options:name" for reading and for writing. Both parsers
 * first reset their outputs, then let SplitSpec cut the text at the colon, and walk the option
 * words to set flags and find the kind of table. An unknown word or a missing kind yields the "no
 * specifier" result. Output pointers may be null when the caller does not need that part.
 */
#include "base/TableSpec.h"

#include "base/TextUtils.h"

#include <cctype>
#include <vector>

namespace kaldi_chain {

namespace {

// Splits "options:name"; false when there is no ":" or the specifier ends
// in white space.
bool SplitSpec(const std::string& spec, std::vector<std::string>* options, std::string* name)
{
    // The first colon ends the options, so the name may hold more of them: "scp:a:b" names "a:b".
    const size_t colon = spec.find(':');
    if (colon == std::string::npos)
        return false;
    // A colon was found, so spec is not empty and back() is valid.
    if (std::isspace(static_cast<unsigned char>(spec.back())))
        return false;
    SplitOnChars(spec.substr(0, colon), ", ", false, options);
    *name = spec.substr(colon + 1);
    return true;
}

} // namespace

ReadTableSpecKind ParseReadTableSpec(const std::string& spec, std::string* name, ReadTableOptions* options)
{
    if (name != nullptr)
        name->clear();
    // The caller gets the defaults now, so an early return leaves no values from a previous parse.
    ReadTableOptions opts;
    if (options != nullptr)
        *options = opts;
    std::vector<std::string> words;
    std::string rest;
    if (!SplitSpec(spec, &words, &rest))
        return kNoReadSpecifier;
    ReadTableSpecKind kind = kNoReadSpecifier;
    // Words apply from left to right and the last one wins: "o,no" leaves once false. A second
    // "ark" or "scp" matches no branch and refuses the whole specifier, while "b" and "t" are
    // accepted without effect.
    for (const std::string& w : words) {
        if (w == "o")
            opts.once = true;
        else if (w == "no")
            opts.once = false;
        else if (w == "s")
            opts.sorted = true;
        else if (w == "ns")
            opts.sorted = false;
        else if (w == "cs")
            opts.called_sorted = true;
        else if (w == "ncs")
            opts.called_sorted = false;
        else if (w == "p")
            opts.permissive = true;
        else if (w == "np")
            opts.permissive = false;
        else if (w == "bg")
            opts.background = true;
        else if (w == "b" || w == "t")
            continue;
        else if ((w == "ark" || w == "scp") && kind == kNoReadSpecifier)
            kind = w == "ark" ? kArchiveReadSpecifier : kScriptReadSpecifier;
        else
            return kNoReadSpecifier;
    }
    // Reached only when every word was known. The options are passed on even if neither "ark" nor
    // "scp" was among them; the name is not.
    if (options != nullptr)
        *options = opts;
    if (kind != kNoReadSpecifier && name != nullptr)
        *name = rest;
    return kind;
}

WriteTableSpecKind ParseWriteTableSpec(
    const std::string& spec, std::string* archive_name, std::string* script_name, WriteTableOptions* options)
{
    // Cleared up front, so both names are empty on every failing return.
    if (archive_name != nullptr)
        archive_name->clear();
    if (script_name != nullptr)
        script_name->clear();
    WriteTableOptions opts;
    if (options != nullptr)
        *options = opts;
    std::vector<std::string> words;
    std::string rest;
    if (!SplitSpec(spec, &words, &rest))
        return kNoWriteSpecifier;
    WriteTableSpecKind kind = kNoWriteSpecifier;
    // The order of the kinds matters: "ark,scp" becomes kBothWriteSpecifier, but "scp,ark" is
    // refused, because "ark" is accepted only while no kind is set.
    for (const std::string& w : words) {
        if (w == "b")
            opts.binary = true;
        else if (w == "t")
            opts.binary = false;
        else if (w == "f")
            opts.flush = true;
        else if (w == "nf")
            opts.flush = false;
        else if (w == "p")
            opts.permissive = true;
        else if (w == "ark" && kind == kNoWriteSpecifier)
            kind = kArchiveWriteSpecifier;
        else if (w == "scp" && kind == kNoWriteSpecifier)
            kind = kScriptWriteSpecifier;
        else if (w == "scp" && kind == kArchiveWriteSpecifier)
            kind = kBothWriteSpecifier;
        else
            return kNoWriteSpecifier;
    }
    if (options != nullptr)
        *options = opts;
    // With a single kind only the matching name is filled; the other stays empty.
    if (kind == kArchiveWriteSpecifier && archive_name != nullptr) {
        *archive_name = rest;
    } else if (kind == kScriptWriteSpecifier && script_name != nullptr) {
        *script_name = rest;
    } else if (kind == kBothWriteSpecifier) {
        // The first comma parts the names: "ark,scp:a.ark,a.scp" gives "a.ark" and "a.scp". An
        // archive name therefore cannot hold a comma, while a script name can.
        const size_t comma = rest.find(',');
        if (comma == std::string::npos)
            return kNoWriteSpecifier;
        if (archive_name != nullptr)
            *archive_name = rest.substr(0, comma);
        if (script_name != nullptr)
            *script_name = rest.substr(comma + 1);
    }
    return kind;
}

} // namespace kaldi_chain
