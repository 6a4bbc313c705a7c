#pragma once

#include "base/InputImplBase.h"
#include "base/ModelFile.h"

#include <memory>

namespace kaldi_chain {

// A plain file, opened the checked way of ModelFile: a regular file of at
// most kMaxModelFileBytes; anything else fails to open (with a warning
// saying why when something is there).
class FileInputImpl : public InputImplBase
{
public:
    bool Open(const std::string& filename, bool binary) override;
    std::istream& Stream() override;
    int32_t Close() override;
    InputKind Kind() const override { return kFileInput; }

private:
    std::unique_ptr<ModelFile> m_file;
};

} // namespace kaldi_chain
