/*
 * Builds one verbose message in memory, level and header first, and prints it to stderr with its
 * newline on destruction.
 */
#include "base/VerboseLogLine.h"

#include "base/LogHeader.h"

#include <cstdio>

namespace eesen {

VerboseLogLine::VerboseLogLine(const char* func, const char* file, int32_t line, int32_t level)
{
    m_stream << "VLOG[" << level << "] ";
    WriteLogHeader(m_stream, "(", func, file, line);
}

VerboseLogLine::~VerboseLogLine()
{
    std::fprintf(stderr, "%s\n", m_stream.str().c_str());
}

} // namespace eesen
