#pragma once

#include "base/InputImplBase.h"

namespace kaldi_chain {

// The process's standard input. On this platform there is no text/binary
// translation to switch.
class StandardInputImpl : public InputImplBase
{
public:
    bool Open(const std::string& rxfilename, bool binary) override;
    std::istream& Stream() override;
    int32_t Close() override;
    InputKind Kind() const override { return kStandardInput; }

private:
    bool m_is_open = false;
};

} // namespace kaldi_chain
