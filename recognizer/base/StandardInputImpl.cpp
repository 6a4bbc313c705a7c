/*
 * Hands out std::cin as an input source, with m_is_open enforcing that Open comes before Stream
 * and Close and is not repeated without a Close between.
 */
#include "base/StandardInputImpl.h"

#include "base/Logging.h"

#include <iostream>

namespace kaldi_chain {

bool StandardInputImpl::Open(const std::string&, bool)
{
    if (m_is_open)
        KALDI_CHAIN_ERR("kaldi_chain::StandardInputImpl::Open")
            << "StandardInputImpl::Open(), open called on already open file.";
    m_is_open = true;
    return true;
}

std::istream& StandardInputImpl::Stream()
{
    if (!m_is_open)
        KALDI_CHAIN_ERR("kaldi_chain::StandardInputImpl::Stream")
            << "StandardInputImpl::Stream(), object not initialized.";
    return std::cin;
}

int32_t StandardInputImpl::Close()
{
    if (!m_is_open)
        KALDI_CHAIN_ERR("kaldi_chain::StandardInputImpl::Close")
            << "StandardInputImpl::Close(), file is not open.";
    // Only the flag changes: std::cin stays open, so a later Open goes on where reading stopped.
    m_is_open = false;
    return 0;
}

} // namespace kaldi_chain
