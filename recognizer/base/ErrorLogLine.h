#pragma once

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

namespace eesen {

// An eesen-family error: "ERROR (func():short/file:line) text". When the
// temporary dies the line goes to standard error and, unless an exception is
// already propagating, a std::runtime_error carrying the same text is thrown.
class ErrorLogLine
{
public:
    ErrorLogLine(const char* func, const char* file, int32_t line);
    ~ErrorLogLine() noexcept(false);

    ErrorLogLine(const ErrorLogLine&) = delete;
    ErrorLogLine& operator=(const ErrorLogLine&) = delete;

    std::ostream& Stream() { return m_stream; }

private:
    std::ostringstream m_stream;
};

// What an error says, without the "ERROR (...) " header of an eesen-family
// error; for errors that are passed on inside a message of their own.
std::string ErrorText(const std::exception& error);

} // namespace eesen
