#pragma once

// Parsers of table specifiers ("ark:name", "scp,o:name", "ark,scp:a,b"). The
// recognizer reads no tables; the input layer uses these to refuse such
// specifiers as file names.

#include <string>

namespace kaldi_chain {

enum ReadTableSpecKind { kNoReadSpecifier = 0, kArchiveReadSpecifier = 1, kScriptReadSpecifier = 2 };

enum WriteTableSpecKind {
    kNoWriteSpecifier = 0,
    kArchiveWriteSpecifier = 1,
    kScriptWriteSpecifier = 2,
    kBothWriteSpecifier = 3
};

// Option words "o"/"no", "s"/"ns", "cs"/"ncs", "p"/"np" set and clear; "bg" sets.
struct ReadTableOptions
{
    bool once = false;
    bool sorted = false;
    bool called_sorted = false;
    bool permissive = false;
    bool background = false;
};

// "b"/"t" set and clear binary; "f"/"nf" flush; "p" sets permissive.
struct WriteTableOptions
{
    bool binary = true;
    bool flush = false;
    bool permissive = false;
};

// Options before the first ":", separated by commas or spaces (an empty
// option is invalid); the name after it. Outputs may be null.
ReadTableSpecKind ParseReadTableSpec(const std::string& spec, std::string* name, ReadTableOptions* options);
// For both kinds the name is "archive,script".
WriteTableSpecKind ParseWriteTableSpec(
    const std::string& spec, std::string* archive_name, std::string* script_name, WriteTableOptions* options);

} // namespace kaldi_chain
