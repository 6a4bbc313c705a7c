/*
 * Turns a specifier into a readable stream. OpenInternal classifies it, creates the matching
 * implementation, opens that and, on request, consumes the binary marker, so Stream() then starts
 * at the contents. A held implementation means open, and every other method goes by that pointer.
 */
#include "base/Input.h"

#include "base/BasicIo.h"
#include "base/FileInputImpl.h"
#include "base/Logging.h"
#include "base/OffsetFileInputImpl.h"
#include "base/PipeInputImpl.h"
#include "base/StandardInputImpl.h"

namespace kaldi_chain {

Input::Input(const std::string& rxfilename, bool* contents_binary)
{
    if (!OpenInternal(rxfilename, true, contents_binary))
        KALDI_CHAIN_ERR("kaldi_chain::Input::Input")
            << "Error opening input stream " << PrintableInputName(rxfilename);
}

Input::~Input()
{
    if (m_impl)
        Close();
}

bool Input::Open(const std::string& rxfilename, bool* contents_binary)
{
    return OpenInternal(rxfilename, true, contents_binary);
}

bool Input::OpenInternal(const std::string& rxfilename, bool file_binary, bool* contents_binary)
{
    const InputKind kind = ClassifyRxfilename(rxfilename);
    bool reused = false;
    // Whatever was open before is given up even if the new specifier turns out to be invalid or
    // fails to open.
    if (m_impl) {
        // An offset input is opened again without Close(), so that the implementation can keep its
        // file. If that fails it is dropped, and this Input is no longer open.
        if (kind == kOffsetFileInput && m_impl->Kind() == kOffsetFileInput) {
            if (!m_impl->Open(rxfilename, file_binary)) {
                m_impl.reset();
                return false;
            }
            reused = true;
        } else {
            m_impl->Close();
            m_impl.reset();
        }
    }
    if (!reused) {
        switch (kind) {
        case kFileInput:
            m_impl.reset(new FileInputImpl());
            break;
        case kStandardInput:
            m_impl.reset(new StandardInputImpl());
            break;
        case kPipeInput:
            m_impl.reset(new PipeInputImpl());
            break;
        case kOffsetFileInput:
            m_impl.reset(new OffsetFileInputImpl());
            break;
        case kNoInput:
            KALDI_CHAIN_WARN("kaldi_chain::Input::OpenInternal")
                << "Invalid input filename format " << PrintableInputName(rxfilename);
            return false;
        }
        // An implementation that failed to open must not stay in m_impl, or IsOpen() would report
        // true.
        if (!m_impl->Open(rxfilename, file_binary)) {
            m_impl.reset();
            return false;
        }
    }
    if (contents_binary == nullptr)
        return true;
    return ReadBinaryMarker(m_impl->Stream(), contents_binary);
}

std::istream& Input::Stream()
{
    if (!m_impl)
        KALDI_CHAIN_ERR("kaldi_chain::Input::Stream") << "Input::Stream(), not open.";
    return m_impl->Stream();
}

int32_t Input::Close()
{
    if (!m_impl)
        return 0;
    const int32_t status = m_impl->Close();
    m_impl.reset();
    return status;
}

} // namespace kaldi_chain
