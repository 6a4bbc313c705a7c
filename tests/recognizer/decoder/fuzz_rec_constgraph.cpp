// Arbitrary bytes as a whole const-graph file (header, symbol tables, state
// records, arcs), read by the reader the decoders' graphs come from and then
// handed to the lattice decoder as the Korean graph is. A broken file must
// end in std::runtime_error (or no graph), never a read out of bounds, a
// hang or an allocation the file cannot justify.

#include "decoder/LatticeDecoderOptions.h"
#include "decoder/LatticeFasterDecoder.h"
#include "decoder/ReadConstFstGraph.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream stream(std::string(reinterpret_cast<const char *>(data), size));
    try {
        const std::unique_ptr<ConstGraph> graph =
            ReadConstFstGraph(stream, int64_t(size), "fuzz.fst", kGraphBufferBytes);
        if (!graph)
            return 0;
        // Every arc the decoders follow must stay inside the graph.
        for (int32_t s = 0; s < graph->NumStates(); ++s) {
            for (fst::ArcIterator<ConstGraph> it(*graph, s); !it.Done(); it.Next()) {
                if (it.Value().nextstate < 0 || it.Value().nextstate >= graph->NumStates())
                    __builtin_trap();
            }
        }
        eesen::LatticeDecoderOptions options;
        eesen::LatticeFasterDecoder decoder(graph.get(), options);
        decoder.StartDecoding();
    } catch (const std::runtime_error &) {
    }
    return 0;
}
