/*
 * Collects a message while its statement runs and hands it to EmitLogLine from the destructor.
 */
#include "base/ChainLogLine.h"

#include "base/Logging.h"

namespace kaldi_chain {

ChainLogLine::ChainLogLine(int32_t severity, const char* func, const char* file, int32_t line)
    : m_severity(severity)
    , m_func(func)
    , m_file(file)
    , m_line(line)
{
}

// Destructors are noexcept by default; without noexcept(false) the exception EmitLogLine throws
// for an error would terminate the program.
ChainLogLine::~ChainLogLine() noexcept(false)
{
    std::string text = m_stream.str();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    LogLineInfo info;
    info.severity = m_severity;
    info.func = m_func;
    info.file = ShortSourceName(m_file);
    info.line = m_line;
    EmitLogLine(info, text.c_str());
}

} // namespace kaldi_chain
