#pragma once

// Recognizer diagnostics. Two families of one-line message loggers write to
// standard error:
//  - the eesen family (ErrorLogLine, WarningLogLine, VerboseLogLine) used by
//    the lattice decoder, its decodables, the matrix, the hash list and the
//    lattice weight;
//  - the kaldi_chain family (ChainLogLine) used by the readers, the input
//    layer and the chain decoder's model loading.
// A call site names its function explicitly, as a literal, so that messages
// keep stable, readable names whatever the compiler's spelling would be.
//
// Errors end the current operation with std::runtime_error; nothing inside
// the recognizer catches it.

#include <cstdint>
#include <string>

namespace kaldi_chain {

// Severity: 0 log, -1 warning, -2 error, -3 assertion failure, n > 0 verbose
// message of level n.
struct LogLineInfo
{
    int32_t severity = 0;
    std::string func;
    std::string file; // already shortened by ShortSourceName
    int32_t line = 0;
};

// Receives every kaldi_chain-family message instead of standard error when set.
using LogHandler = void (*)(const LogLineInfo& info, const char* message);

// Installs handler (nullptr restores printing); returns the previous one.
// Only tests install one.
LogHandler SetLogHandler(LogHandler handler);

// Process-wide verbosity, 0 at start. Verbose messages above it are never
// formed.
int32_t VerboseLevel();
void SetVerboseLevel(int32_t level);

// Keeps the last directory and the file name: a/b/c -> b/c, a/c -> a/c, c -> c,
// /c -> /c. Only '/' separates.
std::string ShortSourceName(const char* path);

// Hands the line to the handler or prints it. Then severity -3 (or below)
// aborts; -2 throws std::runtime_error with an empty message, or aborts when
// an exception is already propagating; everything else returns.
void EmitLogLine(const LogLineInfo& info, const char* message);

} // namespace kaldi_chain

#include "base/ChainLogLine.h"
#include "base/ErrorLogLine.h"
#include "base/VerboseLogLine.h"
#include "base/WarningLogLine.h"

namespace eesen {
// Turns a stream expression into void so it can sit in a conditional.
struct LogVoidify
{
    void operator&(std::ostream&) { }
};
} // namespace eesen

#define EESEN_ERR(func) ::eesen::ErrorLogLine(func, __FILE__, __LINE__).Stream()
#define EESEN_WARN(func) ::eesen::WarningLogLine(func, __FILE__, __LINE__).Stream()
// The level is compared before any argument of the message is evaluated.
#define EESEN_VLOG(func, level)                                                                              \
    ((level) > ::kaldi_chain::VerboseLevel())                                                                \
        ? (void)0                                                                                            \
        : ::eesen::LogVoidify() & ::eesen::VerboseLogLine(func, __FILE__, __LINE__, level).Stream()

#define KALDI_CHAIN_ERR(func) ::kaldi_chain::ChainLogLine(-2, func, __FILE__, __LINE__).Stream()
#define KALDI_CHAIN_WARN(func) ::kaldi_chain::ChainLogLine(-1, func, __FILE__, __LINE__).Stream()
