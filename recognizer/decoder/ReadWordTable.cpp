/*
 * Turns a text word list into an OpenFst symbol table. Lines are read one at a time from a
 * size-capped ModelFile and split into fields, and ParseId checks the id before the pair is added.
 * Failures go through EESEN_ERR, and the code after each such call relies on it not returning.
 */
#include "decoder/ReadWordTable.h"

#include "base/Logging.h"
#include "base/ModelFile.h"
#include "base/TextUtils.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fst/symbol-table.h>

namespace {

bool ParseId(const std::string& text, int64_t* id)
{
    // Digits only: strtoll alone would also take a sign or leading spaces, so "-1" and "+5" are
    // refused here.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Overflow shows only in errno, which strtoll never clears; 9223372036854775808 sets it and is
    // refused.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *id = value;
    return true;
}

} // namespace

std::unique_ptr<fst::SymbolTable> ReadWordTable(const std::string& path)
{
    std::string reason;
    const std::unique_ptr<ModelFile> opened = ModelFile::TryOpen(path, kMaxTextTableBytes, &reason);
    if (!opened)
        EESEN_ERR("ReadWordTable") << "Could not read the word table " << path << ": " << reason;
    ModelFile& file = *opened;
    auto table = std::make_unique<fst::SymbolTable>(path);
    std::string line;
    while (file.ReadLine(line)) {
        // The '\r' of a CRLF line end would otherwise stick to the id and make ParseId refuse it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        kaldi_chain::SplitOnChars(line, " \t", true, &fields);
        if (fields.empty())
            continue;
        int64_t id = 0;
        if (fields.size() != 2 || !ParseId(fields[1], &id))
            EESEN_ERR("ReadWordTable") << "Could not read the word table " << path << ": line "
                                       << file.LineNumber() << " is not a word and its id";
        table->AddSymbol(fields[0], id);
    }
    if (table->NumSymbols() == 0)
        EESEN_ERR("ReadWordTable") << "Could not read the word table " << path << ": it holds no words";
    return table;
}
