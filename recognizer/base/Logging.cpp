/*
 * Formats kaldi_chain messages and applies the consequence of their severity. The handler and the
 * verbosity level are process-wide atomics, so they can be changed while other threads log.
 */
#include "base/Logging.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace kaldi_chain {

namespace {
std::atomic<LogHandler> g_handler{nullptr};
std::atomic<int32_t> g_verboseLevel{0};
} // namespace

LogHandler SetLogHandler(LogHandler handler)
{
    return g_handler.exchange(handler);
}

int32_t VerboseLevel()
{
    return g_verboseLevel.load(std::memory_order_relaxed);
}

void SetVerboseLevel(int32_t level)
{
    g_verboseLevel.store(level, std::memory_order_relaxed);
}

// For "a/b/c" last is the slash before "c", and start moves back to "b", giving "b/c". For "/c" it
// is already at the beginning and stays. A null path gives an empty string.
std::string ShortSourceName(const char* path)
{
    if (path == nullptr)
        return std::string();
    const char* last = std::strrchr(path, '/');
    if (last == nullptr)
        return std::string(path);
    const char* start = last;
    while (start > path && start[-1] != '/')
        --start;
    return std::string(start);
}

void EmitLogLine(const LogLineInfo& info, const char* message)
{
    // Loaded once, so the pointer tested is the pointer called even if the handler is swapped
    // meanwhile.
    if (LogHandler handler = g_handler.load()) {
        handler(info, message);
    } else {
        std::string header;
        if (info.severity > 0)
            header = "VLOG[" + std::to_string(info.severity) + "] (";
        else if (info.severity == 0)
            header = "LOG (";
        else if (info.severity == -1)
            header = "WARNING (";
        else if (info.severity == -2)
            header = "ERROR (";
        else if (info.severity == -3)
            header = "ASSERTION_FAILED (";
        else
            std::abort(); // no such severity: a programming error
        header += info.func + "():" + info.file + ":" + std::to_string(info.line) + ")";
        if (info.severity >= -1)
            std::fprintf(stderr, "%s %s\n", header.c_str(), message);
        else
            std::fprintf(stderr, "%s %s\n\n%s\n", header.c_str(), message, "");
    }
    // Reached with a handler installed as well: a handler replaces the printing, not the abort or
    // the throw.
    if (info.severity < -2)
        std::abort();
    if (info.severity == -2) {
        // This runs inside a destructor, where throwing during unwinding would end the program
        // anyway.
        if (std::uncaught_exceptions() > 0)
            std::abort();
        throw std::runtime_error("");
    }
}

} // namespace kaldi_chain
