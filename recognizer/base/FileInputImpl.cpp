#include "base/FileInputImpl.h"

#include "base/Logging.h"

namespace kaldi_chain {

bool FileInputImpl::Open(const std::string& filename, bool binary)
{
    if (m_is.is_open())
        KALDI_CHAIN_ERR("kaldi_chain::FileInputImpl::Open") << "FileInputImpl::Open(), "
                                                            << "open called on already open file.";
    m_is.open(filename.c_str(), binary ? std::ios_base::in | std::ios_base::binary : std::ios_base::in);
    return m_is.is_open();
}

std::istream& FileInputImpl::Stream()
{
    if (!m_is.is_open())
        KALDI_CHAIN_ERR("kaldi_chain::FileInputImpl::Stream") << "FileInputImpl::Stream(), file is not open.";
    return m_is;
}

int32_t FileInputImpl::Close()
{
    if (!m_is.is_open())
        KALDI_CHAIN_ERR("kaldi_chain::FileInputImpl::Close") << "FileInputImpl::Close(), file is not open.";
    m_is.close();
    return 0;
}

} // namespace kaldi_chain
