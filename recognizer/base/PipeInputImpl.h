#pragma once

#include "base/InputImplBase.h"

#include <cstdio>
#include <memory>
#include <streambuf>

namespace kaldi_chain {

// The output of a shell command ("command |"), started with popen. The
// command runs through /bin/sh: only specifiers fixed in the program may
// reach it, never text from outside.
class PipeInputImpl : public InputImplBase
{
public:
    PipeInputImpl() = default;
    ~PipeInputImpl() override;
    PipeInputImpl(const PipeInputImpl&) = delete;
    PipeInputImpl& operator=(const PipeInputImpl&) = delete;

    bool Open(const std::string& rxfilename, bool binary) override;
    std::istream& Stream() override;
    // The command's exit status; non-zero also warns.
    int32_t Close() override;
    InputKind Kind() const override { return kPipeInput; }

private:
    std::string m_rxfilename;
    std::FILE* m_pipe = nullptr;
    std::unique_ptr<std::streambuf> m_buffer;
    std::unique_ptr<std::istream> m_is;
};

} // namespace kaldi_chain
