// Arbitrary bytes as a transition-model head, in the form its binary marker
// says. A broken file must end in std::runtime_error, never a crash, a leak
// or an allocation the input cannot justify.

#include "base/BasicIo.h"
#include "base/Logging.h"
#include "hmm/TransitionModel.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {
void Quiet(const kaldi_chain::LogLineInfo &, const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kaldi_chain::SetLogHandler(&Quiet);
    std::istringstream is(std::string(reinterpret_cast<const char *>(data), size));
    try {
        bool binary = false;
        if (!kaldi_chain::ReadBinaryMarker(is, &binary))
            return 0;
        kaldi_chain::TransitionModel model;
        model.Read(is, binary);
        // The tables the decoder reads must be consistent with the tuples.
        for (int32_t id = 1; id <= model.NumTransitionIds(); ++id) {
            const int32_t pdf = model.TransitionIdToPdf(id);
            if (pdf < 0 || pdf >= model.PdfCount())
                __builtin_trap();
        }
    } catch (const std::runtime_error &) {
    }
    return 0;
}
