/*
 * Runs a shell command with popen and presents its output as an input stream. Open builds a chain
 * of FILE, stream buffer and istream, each reading from the one before, and Close takes it down in
 * reverse. Stream and Close require m_is, which also tells the destructor whether a command is
 * still to be reaped.
 */
#include "base/PipeInputImpl.h"

#include "base/Logging.h"

#include <cerrno>
#include <cstring>
#include <ext/stdio_filebuf.h>

namespace kaldi_chain {

PipeInputImpl::~PipeInputImpl()
{
    if (m_is)
        Close();
}

bool PipeInputImpl::Open(const std::string& rxfilename, bool binary)
{
    (void)binary; // popen on this platform has no binary mode: "r" only
    m_rxfilename = rxfilename;
    // Cuts off the last character, the "|" of the specifier: "cat a |" runs as "cat a ".
    const std::string command = rxfilename.substr(0, rxfilename.size() - 1);
    m_pipe = popen(command.c_str(), "r");
    if (m_pipe == nullptr) {
        // Saved first, since the logging calls may change errno.
        const int error = errno;
        KALDI_CHAIN_WARN("kaldi_chain::PipeInputImpl::Open")
            << "Failed opening pipe for reading, command is: " << command << ", errno is "
            << std::strerror(error);
        return false;
    }
    m_buffer.reset(new __gnu_cxx::stdio_filebuf<char>(m_pipe, std::ios_base::in));
    m_is.reset(new std::istream(m_buffer.get()));
    if (m_is->fail())
        return false;
    // The peek waits until the command writes something or ends its output; no output only warns,
    // and Open still succeeds.
    if (m_is->peek() == std::char_traits<char>::eof())
        KALDI_CHAIN_WARN("kaldi_chain::PipeInputImpl::Open")
            << "Pipe opened with command " << PrintableInputName(rxfilename) << " is empty.";
    return true;
}

std::istream& PipeInputImpl::Stream()
{
    if (!m_is)
        KALDI_CHAIN_ERR("kaldi_chain::PipeInputImpl::Stream")
            << "PipeInputImpl::Stream(), object not initialized.";
    return *m_is;
}

int32_t PipeInputImpl::Close()
{
    if (!m_is)
        KALDI_CHAIN_ERR("kaldi_chain::PipeInputImpl::Close") << "PipeInputImpl::Close(), file is not open.";
    m_is.reset();
    m_buffer.reset(); // does not close the FILE: pclose must reap the command
    // Waits for the command to end. The value is a wait status, so a command that exits with 1
    // gives 256 here.
    const int32_t status = pclose(m_pipe);
    m_pipe = nullptr;
    if (status != 0)
        KALDI_CHAIN_WARN("kaldi_chain::PipeInputImpl::Close")
            << "Pipe " << m_rxfilename << " had nonzero return status " << status;
    return status;
}

} // namespace kaldi_chain
