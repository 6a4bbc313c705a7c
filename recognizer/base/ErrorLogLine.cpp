#include "base/ErrorLogLine.h"

#include "base/LogHeader.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace eesen {

ErrorLogLine::ErrorLogLine(const char* func, const char* file, int32_t line)
{
    WriteLogHeader(m_stream, "ERROR (", func, file, line);
}

ErrorLogLine::~ErrorLogLine() noexcept(false)
{
    const std::string text = m_stream.str();
    std::fprintf(stderr, "%s\n", text.c_str());
    if (std::uncaught_exceptions() == 0)
        throw std::runtime_error(text);
}

} // namespace eesen
