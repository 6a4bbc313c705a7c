// Feeds arbitrary bytes to the model readers. The first byte picks the
// binary or text form and the order of reads; every failure must be a
// std::runtime_error, never a crash, a leak or an allocation the input
// cannot justify.

#include "base/BasicIo.h"
#include "base/Logging.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
void Quiet(const kaldi_chain::LogLineInfo &, const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    kaldi_chain::SetLogHandler(&Quiet);
    const bool binary = data[0] & 1;
    const unsigned plan = data[0] >> 1;
    std::istringstream is(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    try {
        bool marker = false;
        if (kaldi_chain::ReadBinaryMarker(is, &marker)) {
            for (unsigned step = 0; step < 8; ++step) {
                switch ((plan >> (step % 4 * 2)) & 3) {
                case 0: {
                    int32_t i = 0;
                    kaldi_chain::ReadBasicType(is, binary, &i);
                    float f = 0;
                    kaldi_chain::ReadBasicType(is, binary, &f);
                    break;
                }
                case 1: {
                    std::string token;
                    kaldi_chain::ReadToken(is, binary, &token);
                    break;
                }
                case 2:
                    kaldi_chain::ExpectToken(is, binary, step % 2 ? "<Topology>" : "</Tuples>");
                    break;
                default: {
                    std::vector<int32_t> values;
                    kaldi_chain::ReadIntegerVector(is, binary, &values);
                    double d = 0;
                    kaldi_chain::ReadBasicType(is, binary, &d);
                    break;
                }
                }
            }
        }
    } catch (const std::runtime_error &) {
    }
    return 0;
}
