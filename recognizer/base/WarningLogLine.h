#pragma once

#include <cstdint>
#include <sstream>

namespace eesen {

// An eesen-family warning: "WARNING (func():short/file:line) text", printed
// with one write when the temporary dies.
class WarningLogLine
{
public:
    WarningLogLine(const char* func, const char* file, int32_t line);
    ~WarningLogLine();

    WarningLogLine(const WarningLogLine&) = delete;
    WarningLogLine& operator=(const WarningLogLine&) = delete;

    std::ostream& Stream() { return m_stream; }

private:
    std::ostringstream m_stream;
};

} // namespace eesen
