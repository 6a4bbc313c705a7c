/*
 * Formats the eesen header; the prefix must bring the opening parenthesis, since only the closing
 * one is added.
 */
#include "base/LogHeader.h"

#include "base/Logging.h"

namespace eesen {

void WriteLogHeader(std::ostream& out, const char* prefix, const char* func, const char* file, int32_t line)
{
    out << prefix << func << "():" << kaldi_chain::ShortSourceName(file) << ":" << line << ") ";
}

} // namespace eesen
