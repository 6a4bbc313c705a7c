#pragma once

#include "base/InputImplBase.h"
#include "base/ModelFile.h"

#include <cstdint>
#include <memory>

namespace kaldi_chain {

// A file read from a byte offset ("name:offset"). Reopening it on the same
// file in the same mode only moves the read position, reading forward over
// short gaps instead of seeking. The file is opened the checked way of
// ModelFile (a regular file of at most kMaxModelFileBytes).
class OffsetFileInputImpl : public InputImplBase
{
public:
    bool Open(const std::string& rxfilename, bool binary) override;
    std::istream& Stream() override;
    int32_t Close() override;
    InputKind Kind() const override { return kOffsetFileInput; }

private:
    // Everything before the last ":" and the offset after it; an offset that
    // is not an unsigned 32-bit number is an error.
    static void SplitFilename(const std::string& rxfilename, std::string* filename, uint32_t* offset);
    bool OpenFile();
    bool SeekToOffset();

    std::string m_filename;
    bool m_binary = false;
    uint32_t m_offset = 0;
    std::unique_ptr<ModelFile> m_file;
};

} // namespace kaldi_chain
