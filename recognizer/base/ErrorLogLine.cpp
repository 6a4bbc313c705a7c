/*
 * Builds an error line behind a standard header, prints and throws it on destruction, and can
 * strip that header again.
 */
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

std::string ErrorText(const std::exception& error)
{
    const std::string text = error.what();
    // "ERROR (f():b/c:12) bad size" gives "bad size". The parenthesis in "f():" is followed by a
    // colon, so it does not match.
    if (text.compare(0, 7, "ERROR (") == 0) {
        const std::size_t end = text.find(") ");
        if (end != std::string::npos)
            return text.substr(end + 2);
    }
    return text;
}

} // namespace eesen
