#include "decoder/ReadConstFstGraph.h"

#include "base/Input.h"
#include "base/Logging.h"

std::size_t ConstGraphBytes(int64_t num_states, int64_t num_arcs)
{
    // ConstFst keeps one record of a weight and four 32-bit counts per state
    // and one standard arc of four 32-bit fields per arc.
    return static_cast<std::size_t>(num_states) * 20 + static_cast<std::size_t>(num_arcs) * 16;
}

std::unique_ptr<ConstGraph> ReadConstFstGraph(
    const std::string& path, std::size_t graph_buffer_bytes, int32_t /*flag*/)
{
    kaldi_chain::Input input(path);
    std::istream& stream = input.Stream();
    fst::FstHeader header;
    if (!header.Read(stream, path))
        return nullptr;
    const int64_t num_states = header.NumStates();
    const int64_t num_arcs = header.NumArcs();
    if (num_states < 0 || num_arcs < 0 || static_cast<uint64_t>(num_states) > graph_buffer_bytes / 20
        || static_cast<uint64_t>(num_arcs) > graph_buffer_bytes / 16
        || ConstGraphBytes(num_states, num_arcs) > graph_buffer_bytes)
        KALDI_CHAIN_ERR("ReadConstFstGraph")
            << "Decoding graph " << path << " has " << num_states << " states and " << num_arcs
            << " arcs, more than the " << graph_buffer_bytes << " bytes set aside for a graph";
    fst::FstReadOptions options("<unspecified>", &header);
    std::unique_ptr<ConstGraph> graph(ConstGraph::Read(stream, options));
    input.Close();
    return graph;
}
