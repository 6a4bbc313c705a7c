// Arbitrary bytes through the lattice weight's binary and text readers, and
// the weight read through its operations: none may crash or trip the
// undefined-behaviour checks.

#include "lattice/LatticeWeight.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {
void Quiet(const kaldi_chain::LogLineInfo &, const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kaldi_chain::SetLogHandler(&Quiet);
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    std::istringstream binary(bytes);
    fst::LatticeWeight a, b;
    a.Read(binary);
    b.Read(binary);
    std::istringstream text(bytes);
    fst::LatticeWeight c;
    text >> c;
    // Divide warns through the eesen family on standard error; keep it to
    // weights that are members so the run is not flooded.
    const fst::LatticeWeight sum = Plus(a, Times(b, c));
    (void)sum.Quantize(1.0f / 1024).Hash();
    if (a.Member() && b.Member() && b != fst::LatticeWeight::Zero())
        (void)Divide(a, b);
    (void)ApproxEqual(a, c);
    std::ostringstream out;
    out << a << b << c;
    return 0;
}
