#pragma once

#include <cstdint>
#include <sstream>

namespace eesen {

// An eesen-family verbose message: "VLOG[level] (func():short/file:line) text",
// printed with one write when the temporary dies. Create it only through
// EESEN_VLOG, which checks the level first.
class VerboseLogLine
{
public:
    VerboseLogLine(const char* func, const char* file, int32_t line, int32_t level);
    ~VerboseLogLine();

    VerboseLogLine(const VerboseLogLine&) = delete;
    VerboseLogLine& operator=(const VerboseLogLine&) = delete;

    std::ostream& Stream() { return m_stream; }

private:
    std::ostringstream m_stream;
};

} // namespace eesen
