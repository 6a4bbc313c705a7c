#include "base/OffsetFileInputImpl.h"

#include "base/Logging.h"
#include "base/TextUtils.h"

namespace kaldi_chain {

namespace {
std::ios_base::openmode Mode(bool binary)
{
    return binary ? std::ios_base::in | std::ios_base::binary : std::ios_base::in;
}
} // namespace

void OffsetFileInputImpl::SplitFilename(
    const std::string& rxfilename, std::string* filename, uint32_t* offset)
{
    const size_t colon = rxfilename.rfind(':');
    *filename = rxfilename.substr(0, colon);
    const std::string number = colon == std::string::npos ? std::string() : rxfilename.substr(colon + 1);
    if (!StringToUint32(number, offset))
        KALDI_CHAIN_ERR("kaldi_chain::OffsetFileInputImpl::SplitFilename")
            << "Cannot get offset from filename " << rxfilename
            << " (possibly you compiled in 32-bit and have a >32-bit"
            << " byte offset into a file; you'll have to compile 64-bit.";
}

bool OffsetFileInputImpl::Open(const std::string& rxfilename, bool binary)
{
    if (!m_is.is_open()) {
        SplitFilename(rxfilename, &m_filename, &m_offset);
        m_binary = binary;
        m_is.open(m_filename.c_str(), Mode(binary));
        if (!m_is.is_open())
            return false;
        return SeekToOffset();
    }
    std::string filename;
    uint32_t offset = 0;
    SplitFilename(rxfilename, &filename, &offset);
    m_offset = offset;
    if (filename == m_filename && binary == m_binary) {
        m_is.clear();
        return SeekToOffset();
    }
    m_is.close();
    m_filename = filename;
    m_is.open(m_filename.c_str(), Mode(binary));
    if (!m_is.is_open())
        return false;
    return SeekToOffset();
}

bool OffsetFileInputImpl::SeekToOffset()
{
    const std::streamoff target = static_cast<std::streamoff>(m_offset);
    const std::streamoff current = static_cast<std::streamoff>(m_is.tellg());
    if (current == target)
        return true;
    if (current >= 0 && target > current && target - current < 100) {
        for (std::streamoff i = current; i < target; ++i)
            m_is.get();
        return static_cast<std::streamoff>(m_is.tellg()) == target;
    }
    m_is.seekg(target, std::ios_base::beg);
    if (m_is.fail()) {
        m_is.close();
        return false;
    }
    m_is.clear();
    return true;
}

std::istream& OffsetFileInputImpl::Stream()
{
    if (!m_is.is_open())
        KALDI_CHAIN_ERR("kaldi_chain::OffsetFileInputImpl::Stream")
            << "FileInputImpl::Stream(), file is not open.";
    return m_is;
}

int32_t OffsetFileInputImpl::Close()
{
    if (!m_is.is_open())
        KALDI_CHAIN_ERR("kaldi_chain::OffsetFileInputImpl::Close")
            << "FileInputImpl::Close(), file is not open.";
    m_is.close();
    return 0;
}

} // namespace kaldi_chain
