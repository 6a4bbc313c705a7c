// Arbitrary text through the specifier and string parsers: classification,
// table specifiers, strict integer conversion, splitting and quoting. Nothing
// is opened: a pipe specifier would run a command.

#include "base/InputSpecifier.h"
#include "base/Logging.h"
#include "base/TableSpec.h"
#include "base/TextUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
void Quiet(const kaldi_chain::LogLineInfo &, const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kaldi_chain::SetLogHandler(&Quiet);
    const std::string text(reinterpret_cast<const char *>(data), size);
    kaldi_chain::ClassifyRxfilename(text);
    kaldi_chain::PrintableInputName(text);
    std::string name, archive, script;
    kaldi_chain::ReadTableOptions readOptions;
    kaldi_chain::WriteTableOptions writeOptions;
    kaldi_chain::ParseReadTableSpec(text, &name, &readOptions);
    kaldi_chain::ParseWriteTableSpec(text, &archive, &script, &writeOptions);
    int32_t i = 0;
    uint32_t u = 0;
    kaldi_chain::StringToInt32(text, &i);
    kaldi_chain::StringToUint32(text, &u);
    std::vector<std::string> pieces;
    kaldi_chain::SplitOnChars(text, ", :", size % 2 == 0, &pieces);
    std::vector<int32_t> values(text.begin(), text.end());
    kaldi_chain::SortDistinctInts(&values);
    return 0;
}
