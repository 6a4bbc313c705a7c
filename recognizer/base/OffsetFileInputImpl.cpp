/*
 * Opens a file at the byte offset that ends its specifier and hands out its stream. Open splits
 * the specifier, opens the file through ModelFile and moves to the offset; a later Open on the
 * same file keeps it open and only moves. A non-null m_file is what marks the object as open, and
 * Stream and Close require it.
 */
#include "base/OffsetFileInputImpl.h"

#include "base/Logging.h"
#include "base/TextUtils.h"

namespace kaldi_chain {

void OffsetFileInputImpl::SplitFilename(
    const std::string& rxfilename, std::string* filename, uint32_t* offset)
{
    // The last colon separates the two parts, so a name may itself hold colons: "a:b.ark:1234"
    // gives "a:b.ark" and 1234.
    const size_t colon = rxfilename.rfind(':');
    *filename = rxfilename.substr(0, colon);
    const std::string number = colon == std::string::npos ? std::string() : rxfilename.substr(colon + 1);
    if (!StringToUint32(number, offset))
        KALDI_CHAIN_ERR("kaldi_chain::OffsetFileInputImpl::SplitFilename")
            << "Cannot get offset from filename " << rxfilename
            << " (possibly you compiled in 32-bit and have a >32-bit"
            << " byte offset into a file; you'll have to compile 64-bit.";
}

bool OffsetFileInputImpl::OpenFile()
{
    std::string reason;
    m_file = ModelFile::TryOpen(m_filename, kMaxModelFileBytes, &reason);
    // A path that names nothing fails without a warning; the reason is logged only when something
    // is there that cannot be used.
    if (!m_file && ProbeModelFile(m_filename) == ModelFilePresence::Present)
        KALDI_CHAIN_WARN("kaldi_chain::OffsetFileInputImpl::Open") << reason;
    return m_file != nullptr;
}

// Binary and text reading are the same on this platform; the flag only
// tells whether an open file can be reused.
bool OffsetFileInputImpl::Open(const std::string& rxfilename, bool binary)
{
    if (!m_file) {
        SplitFilename(rxfilename, &m_filename, &m_offset);
        m_binary = binary;
        if (!OpenFile())
            return false;
        return SeekToOffset();
    }
    // Split into locals, because the old m_filename is still needed for the comparison below.
    std::string filename;
    uint32_t offset = 0;
    SplitFilename(rxfilename, &filename, &offset);
    m_offset = offset;
    if (filename == m_filename && binary == m_binary) {
        // An earlier read may have left the end-of-file or fail bit set, and tellg would then
        // return -1.
        m_file->Stream().clear();
        return SeekToOffset();
    }
    m_file.reset();
    m_filename = filename;
    if (!OpenFile())
        return false;
    return SeekToOffset();
}

bool OffsetFileInputImpl::SeekToOffset()
{
    std::istream& is = m_file->Stream();
    const std::streamoff target = static_cast<std::streamoff>(m_offset);
    const std::streamoff current = static_cast<std::streamoff>(is.tellg());
    if (current == target)
        return true;
    // Reading on keeps the buffered bytes, which a seek drops: from 1000, target 1050 takes 50 get
    // calls, while target 1100 seeks.
    if (current >= 0 && target > current && target - current < 100) {
        for (std::streamoff i = current; i < target; ++i)
            is.get();
        return static_cast<std::streamoff>(is.tellg()) == target;
    }
    is.seekg(target, std::ios_base::beg);
    if (is.fail()) {
        // Dropping the file makes the next Open start afresh instead of reusing this stream.
        m_file.reset();
        return false;
    }
    is.clear();
    return true;
}

std::istream& OffsetFileInputImpl::Stream()
{
    if (!m_file)
        KALDI_CHAIN_ERR("kaldi_chain::OffsetFileInputImpl::Stream")
            << "FileInputImpl::Stream(), file is not open.";
    return m_file->Stream();
}

int32_t OffsetFileInputImpl::Close()
{
    if (!m_file)
        KALDI_CHAIN_ERR("kaldi_chain::OffsetFileInputImpl::Close")
            << "FileInputImpl::Close(), file is not open.";
    m_file.reset();
    return 0;
}

} // namespace kaldi_chain
