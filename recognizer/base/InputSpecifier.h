#pragma once

// What a model input specifier names: a plain file, standard input ("-" or
// ""), a file read from a byte offset ("name:123") or the output of a shell
// command ("command |").

#include <string>

namespace kaldi_chain {

enum InputKind {
    kNoInput = 0, // not a valid input specifier
    kFileInput = 1,
    kStandardInput = 2,
    kOffsetFileInput = 3,
    kPipeInput = 4
};

// Table specifiers ("ark:x", "scp:y") and specifiers with a misplaced "|" or
// leading or trailing white space are kNoInput.
InputKind ClassifyRxfilename(const std::string& rxfilename);

// The specifier as a message shows it: "standard input" for "" and "-",
// otherwise shell-quoted when needed.
std::string PrintableInputName(const std::string& rxfilename);

} // namespace kaldi_chain
