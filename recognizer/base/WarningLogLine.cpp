/*
 * Gathers a warning behind its header in a string stream; the destructor prints the finished line
 * to stderr.
 */
#include "base/WarningLogLine.h"

#include "base/LogHeader.h"

#include <cstdio>

namespace eesen {

WarningLogLine::WarningLogLine(const char* func, const char* file, int32_t line)
{
    WriteLogHeader(m_stream, "WARNING (", func, file, line);
}

WarningLogLine::~WarningLogLine()
{
    std::fprintf(stderr, "%s\n", m_stream.str().c_str());
}

} // namespace eesen
