#pragma once

#include <memory>
#include <string>

namespace fst {
class SymbolTable;
}

// Reads a word table of the model folder: OpenFst's text form, one word and
// its non-negative id per line, separated by spaces or tabs; blank lines are
// skipped. A table that cannot be opened or read (see base/ModelFile.h),
// holds a malformed line or no word at all is an error naming the file.
std::unique_ptr<fst::SymbolTable> ReadWordTable(const std::string& path);
