#pragma once

#include "base/InputImplBase.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace kaldi_chain {

// An open model input: a file, standard input, a file from a byte offset or
// a command's output, picked by classifying the specifier (see
// InputSpecifier.h). Created per file read, used by one reader, closed.
//
// The pipe form runs a shell command: pass only specifiers fixed in the
// program, never text that came from outside.
class Input
{
public:
    // Opens the specifier (files in binary mode). With contents_binary, also
    // reads the binary marker and reports whether the contents are binary.
    // Failure is an error: "Error opening input stream <name>".
    explicit Input(const std::string& rxfilename, bool* contents_binary = nullptr);
    ~Input();

    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Opens another specifier; false on failure (with a warning for an
    // invalid specifier). An offset input on the same file is reused.
    bool Open(const std::string& rxfilename, bool* contents_binary = nullptr);
    std::istream& Stream();
    // The implementation's status (a command's exit status), 0 when not open.
    int32_t Close();
    bool IsOpen() const { return m_impl != nullptr; }

private:
    bool OpenInternal(const std::string& rxfilename, bool file_binary, bool* contents_binary);

    std::unique_ptr<InputImplBase> m_impl;
};

} // namespace kaldi_chain
