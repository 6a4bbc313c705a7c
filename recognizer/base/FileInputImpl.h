#pragma once

#include "base/InputImplBase.h"

#include <fstream>

namespace kaldi_chain {

// A plain file.
class FileInputImpl : public InputImplBase
{
public:
    bool Open(const std::string& filename, bool binary) override;
    std::istream& Stream() override;
    int32_t Close() override;
    InputKind Kind() const override { return kFileInput; }

private:
    std::ifstream m_is;
};

} // namespace kaldi_chain
