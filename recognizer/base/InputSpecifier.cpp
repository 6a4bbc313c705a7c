/*
 * Decides from the text of a specifier alone how an input is to be opened. The tests run in order
 * and the first match wins, so moving one can change the result.
 */
#include "base/InputSpecifier.h"

#include "base/Logging.h"
#include "base/TableSpec.h"
#include "base/TextUtils.h"

#include <cctype>

namespace kaldi_chain {

InputKind ClassifyRxfilename(const std::string& rxfilename)
{
    // Must come first: front() and back() below need a non-empty string.
    if (rxfilename.empty() || rxfilename == "-")
        return kStandardInput;
    const char first = rxfilename.front();
    const char last = rxfilename.back();
    if (first == '|')
        return kNoInput;
    if (last == '|')
        return kPipeInput;
    if (std::isspace(static_cast<unsigned char>(first)) || std::isspace(static_cast<unsigned char>(last)))
        return kNoInput;
    // Tested before the offset form, because a table specifier can also end in a colon and digits.
    if ((first == 'a' || first == 's') && rxfilename.find(':') != std::string::npos
        && (ParseWriteTableSpec(rxfilename, nullptr, nullptr, nullptr) != kNoWriteSpecifier
            || ParseReadTableSpec(rxfilename, nullptr, nullptr) != kNoReadSpecifier))
        return kNoInput;
    if (std::isdigit(static_cast<unsigned char>(last))) {
        // Walks back over the trailing digits: "model:123" stops at the colon and is an offset
        // input, while "model123" stops at "l" and goes on as a plain file.
        size_t i = rxfilename.size() - 1;
        while (i > 0 && std::isdigit(static_cast<unsigned char>(rxfilename[i])))
            --i;
        if (rxfilename[i] == ':')
            return kOffsetFileInput;
    }
    if (rxfilename.find('|') != std::string::npos) {
        KALDI_CHAIN_WARN("kaldi_chain::ClassifyRxfilename")
            << "Trying to classify rxfilename with pipe symbol in the wrong place (pipe without | at the "
               "end?): "
            << rxfilename;
        return kNoInput;
    }
    return kFileInput;
}

std::string PrintableInputName(const std::string& rxfilename)
{
    if (rxfilename.empty() || rxfilename == "-")
        return "standard input";
    return EscapeForMessage(rxfilename);
}

} // namespace kaldi_chain
