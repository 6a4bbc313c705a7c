#pragma once

#include <cstdint>
#include <sstream>

namespace kaldi_chain {

// One kaldi_chain-family message: built by stream insertion within one
// statement and emitted (EmitLogLine) when the temporary dies. Trailing line
// breaks of the text are dropped. An error severity makes the destructor
// throw.
class ChainLogLine
{
public:
    ChainLogLine(int32_t severity, const char* func, const char* file, int32_t line);
    ~ChainLogLine() noexcept(false);

    ChainLogLine(const ChainLogLine&) = delete;
    ChainLogLine& operator=(const ChainLogLine&) = delete;

    std::ostream& Stream() { return m_stream; }

private:
    int32_t m_severity;
    const char* m_func;
    const char* m_file;
    int32_t m_line;
    std::ostringstream m_stream;
};

} // namespace kaldi_chain
