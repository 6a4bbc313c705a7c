/*
 * Serves a model file as an input stream by holding a ModelFile, whose presence is the open state:
 * Open sets it, Stream needs it and Close drops it.
 */
#include "base/FileInputImpl.h"

#include "base/Logging.h"

namespace kaldi_chain {

bool FileInputImpl::Open(const std::string& filename, bool /*binary*/)
{
    if (m_file)
        KALDI_CHAIN_ERR("kaldi_chain::FileInputImpl::Open") << "FileInputImpl::Open(), "
                                                            << "open called on already open file.";
    // Binary and text reading are the same on this platform.
    std::string reason;
    m_file = ModelFile::TryOpen(filename, kMaxModelFileBytes, &reason);
    // A file that is not there fails without a warning, leaving the report to the caller. The
    // reason is logged only when the probe finds something present.
    if (!m_file && ProbeModelFile(filename) == ModelFilePresence::Present)
        KALDI_CHAIN_WARN("kaldi_chain::FileInputImpl::Open") << reason;
    return m_file != nullptr;
}

std::istream& FileInputImpl::Stream()
{
    if (!m_file)
        KALDI_CHAIN_ERR("kaldi_chain::FileInputImpl::Stream") << "FileInputImpl::Stream(), file is not open.";
    return m_file->Stream();
}

int32_t FileInputImpl::Close()
{
    if (!m_file)
        KALDI_CHAIN_ERR("kaldi_chain::FileInputImpl::Close") << "FileInputImpl::Close(), file is not open.";
    m_file.reset();
    return 0;
}

} // namespace kaldi_chain
