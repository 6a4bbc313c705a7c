#include "decoder/ReadConstFstGraph.h"

#include "base/Input.h"
#include "base/Logging.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr const char* kFunction = "ReadConstFstGraph";

// OpenFst's binary layout: the magic numbers of an FST and of a symbol
// table, the header flags, and the 16-byte alignment of aligned files.
constexpr int32_t kFstMagic = 2125659606;
constexpr int32_t kSymbolTableMagic = 2125658996;
constexpr int32_t kHasInputSymbols = 0x1;
constexpr int32_t kHasOutputSymbols = 0x2;
constexpr int32_t kIsAligned = 0x4;
constexpr int64_t kAlignment = 16;
// Type names are short words ("const", "standard").
constexpr int32_t kMaxTypeNameBytes = 64;
constexpr int64_t kStateBytes = 20;
constexpr int64_t kArcBytes = 16;
// Room for the header and symbol tables beside the states and arcs.
constexpr int64_t kMaxGraphExtraBytes = int64_t(64) << 20;

// An error about the graph being scanned; it throws when the statement ends.
#define GRAPH_ERR(scan) EESEN_ERR(kFunction) << "Decoding graph " << (scan).Name() << " "

// Walks the file's bytes ahead of OpenFst, reading only small fields and
// checking every length against what is left of the file. Positions are
// those of the stream, as OpenFst's are: it aligns to the stream's position,
// not to the graph's start.
class GraphScan
{
public:
    GraphScan(std::istream& stream, int64_t start, int64_t size, const std::string& name)
        : m_stream(stream)
        , m_start(start)
        , m_end(start + size)
        , m_name(name)
        , m_position(start)
    {
    }

    int64_t Position() const { return m_position; }
    int64_t Left() const { return m_end - m_position; }
    // Bytes from the graph's start to a position.
    int64_t Offset(int64_t position) const { return position - m_start; }

    template <typename T> T Read(const char* field)
    {
        T value{};
        ReadBytes(&value, sizeof value, field);
        return value;
    }

    std::string ReadString(const char* field, int64_t max_bytes)
    {
        const int32_t length = Read<int32_t>(field);
        if (length < 0 || length > max_bytes || length > Left())
            GRAPH_ERR(*this) << "states a length of " << length << " bytes for its " << field << ", with "
                             << Left() << " bytes left in the file";
        std::string text(static_cast<size_t>(length), '\0');
        ReadBytes(&text[0], text.size(), field);
        return text;
    }

    void Skip(int64_t bytes, const char* what)
    {
        if (bytes < 0 || bytes > Left())
            GRAPH_ERR(*this) << "is truncated in its " << what;
        m_stream.seekg(bytes, std::ios_base::cur);
        if (!m_stream)
            GRAPH_ERR(*this) << "cannot be read at its " << what;
        m_position += bytes;
    }

    void Align(const char* what)
    {
        const int64_t padding = (kAlignment - m_position % kAlignment) % kAlignment;
        Skip(padding, what);
    }

    const std::string& Name() const { return m_name; }

    void ReadBytes(void* out, size_t count, const char* field)
    {
        if (int64_t(count) > Left())
            GRAPH_ERR(*this) << "is truncated in its " << field;
        m_stream.read(static_cast<char*>(out), std::streamsize(count));
        if (size_t(m_stream.gcount()) != count)
            GRAPH_ERR(*this) << "cannot be read at its " << field;
        m_position += int64_t(count);
    }

private:
    std::istream& m_stream;
    int64_t m_start;
    int64_t m_end;
    const std::string& m_name;
    int64_t m_position;
};

// A symbol table inside the graph: a name, then symbols with their keys.
void SkipSymbolTable(GraphScan& scan, const char* which)
{
    if (scan.Read<int32_t>(which) != kSymbolTableMagic)
        GRAPH_ERR(scan) << "has a damaged " << which;
    scan.ReadString(which, scan.Left());
    scan.Read<int64_t>(which); // the next free key
    const int64_t count = scan.Read<int64_t>(which);
    // Each symbol takes at least its length and its key.
    if (count < 0 || count > scan.Left() / 12)
        GRAPH_ERR(scan) << "states " << count << " symbols in its " << which << ", more than the file holds";
    for (int64_t i = 0; i < count; ++i) {
        const int32_t length = scan.Read<int32_t>(which);
        if (length < 0 || length > scan.Left())
            GRAPH_ERR(scan) << "has a symbol of " << length << " bytes in its " << which
                            << ", more than the file holds";
        scan.Skip(length, which);
        scan.Read<int64_t>(which);
    }
}

bool IsCost(float weight)
{
    return !std::isnan(weight) && weight != -std::numeric_limits<float>::infinity();
}

// The state records as the file has them.
struct StateRecord
{
    float final_weight;
    uint32_t first_arc;
    uint32_t num_arcs;
    uint32_t input_epsilons;
    uint32_t output_epsilons;
};
static_assert(sizeof(StateRecord) == kStateBytes, "ConstFst state record");

// Everything OpenFst will read, checked field by field. Returns false for a
// well-formed FST of another kind, which OpenFst refuses by itself.
bool ScanGraph(GraphScan& scan, std::size_t graph_buffer_bytes)
{
    if (scan.Left() > int64_t(graph_buffer_bytes) + kMaxGraphExtraBytes)
        GRAPH_ERR(scan) << "has " << scan.Left() << " bytes, more than the " << graph_buffer_bytes
                        << " bytes set aside for a graph and its header";
    if (scan.Read<int32_t>("magic number") != kFstMagic)
        GRAPH_ERR(scan) << "is not an OpenFst file (wrong magic number)";
    const std::string fst_type = scan.ReadString("FST type", kMaxTypeNameBytes);
    const std::string arc_type = scan.ReadString("arc type", kMaxTypeNameBytes);
    const int32_t version = scan.Read<int32_t>("version");
    const int32_t flags = scan.Read<int32_t>("flags");
    scan.Read<uint64_t>("properties");
    const int64_t start = scan.Read<int64_t>("start state");
    const int64_t num_states = scan.Read<int64_t>("state count");
    const int64_t num_arcs = scan.Read<int64_t>("arc count");
    if (fst_type != "const" || arc_type != "standard") {
        EESEN_WARN(kFunction) << "Decoding graph " << scan.Name() << " is an FST of type " << fst_type
                              << " over " << arc_type << " arcs, not a const graph of standard arcs";
        return false;
    }
    if (version != 1 && version != 2)
        GRAPH_ERR(scan) << "has the unknown version " << version;
    if (num_states < 0 || num_arcs < 0 || num_states > std::numeric_limits<int32_t>::max()
        || num_arcs > std::numeric_limits<int32_t>::max())
        GRAPH_ERR(scan) << "states " << num_states << " states and " << num_arcs << " arcs";
    if (static_cast<uint64_t>(num_states) > graph_buffer_bytes / kStateBytes
        || static_cast<uint64_t>(num_arcs) > graph_buffer_bytes / kArcBytes
        || ConstGraphBytes(num_states, num_arcs) > graph_buffer_bytes)
        GRAPH_ERR(scan) << "has " << num_states << " states and " << num_arcs << " arcs, more than the "
                        << graph_buffer_bytes << " bytes set aside for a graph";
    if (start < 0 || start >= num_states)
        GRAPH_ERR(scan) << "has no start state (start " << start << " of " << num_states << " states)";
    if (flags & kHasInputSymbols)
        SkipSymbolTable(scan, "input symbol table");
    if (flags & kHasOutputSymbols)
        SkipSymbolTable(scan, "output symbol table");
    const bool aligned = version == 1 || (flags & kIsAligned);
    if (aligned)
        scan.Align("alignment before the states");
    const int64_t states_at = scan.Position();
    int64_t arcs_at = states_at + num_states * kStateBytes;
    if (aligned)
        arcs_at += (kAlignment - arcs_at % kAlignment) % kAlignment;
    const int64_t expected = scan.Offset(arcs_at + num_arcs * kArcBytes);
    if (scan.Offset(scan.Position() + scan.Left()) != expected)
        GRAPH_ERR(scan) << "has " << scan.Offset(scan.Position() + scan.Left())
                        << " bytes, but its header states " << num_states << " states and " << num_arcs
                        << " arcs, which take " << expected;

    // The state records, a block at a time.
    std::vector<StateRecord> block(4096);
    for (int64_t s = 0; s < num_states;) {
        const int64_t n = std::min<int64_t>(int64_t(block.size()), num_states - s);
        scan.ReadBytes(block.data(), size_t(n) * sizeof(StateRecord), "states");
        for (int64_t i = 0; i < n; ++i, ++s) {
            const StateRecord& state = block[size_t(i)];
            if (uint64_t(state.first_arc) + state.num_arcs > uint64_t(num_arcs))
                GRAPH_ERR(scan) << "has state " << s << " with arcs " << state.first_arc << " to "
                                << uint64_t(state.first_arc) + state.num_arcs << ", but only " << num_arcs
                                << " arcs";
            if (state.input_epsilons > state.num_arcs || state.output_epsilons > state.num_arcs)
                GRAPH_ERR(scan) << "has state " << s << " with more epsilon arcs than arcs";
            if (!IsCost(state.final_weight))
                GRAPH_ERR(scan) << "has state " << s << " with a final weight that is no cost";
        }
    }
    return true;
}

// Every arc against the states and every state's epsilon counts against its
// arcs, once OpenFst holds them.
void CheckArcs(const ConstGraph& graph, const std::string& name)
{
    const int32_t num_states = graph.NumStates();
    for (int32_t s = 0; s < num_states; ++s) {
        size_t input_epsilons = 0;
        size_t output_epsilons = 0;
        for (fst::ArcIterator<ConstGraph> it(graph, s); !it.Done(); it.Next()) {
            const fst::StdArc& arc = it.Value();
            if (arc.nextstate < 0 || arc.nextstate >= num_states)
                EESEN_ERR(kFunction) << "Decoding graph " << name << " has an arc from state " << s
                                     << " to state " << arc.nextstate << ", which the graph does not have";
            if (arc.ilabel < 0 || arc.olabel < 0)
                EESEN_ERR(kFunction) << "Decoding graph " << name << " has an arc from state " << s
                                     << " with the negative label " << std::min(arc.ilabel, arc.olabel);
            if (!IsCost(arc.weight.Value()))
                EESEN_ERR(kFunction) << "Decoding graph " << name << " has an arc from state " << s
                                     << " whose weight is no cost";
            input_epsilons += arc.ilabel == 0;
            output_epsilons += arc.olabel == 0;
        }
        if (input_epsilons != graph.NumInputEpsilons(s) || output_epsilons != graph.NumOutputEpsilons(s))
            EESEN_ERR(kFunction) << "Decoding graph " << name << " has state " << s
                                 << " whose epsilon counts do not match its arcs";
    }
}

// OpenFst is not written for exceptions: while it reads, the stream's
// exception mask is cleared, so that a read error leaves the stream failed,
// which OpenFst reports by returning nothing, instead of leaving OpenFst in
// the middle of its work.
class StreamExceptionsOff
{
public:
    explicit StreamExceptionsOff(std::istream& stream)
        : m_stream(stream)
        , m_mask(stream.exceptions())
    {
        m_stream.exceptions(std::ios_base::goodbit);
    }
    ~StreamExceptionsOff()
    {
        // Cleared first: restoring the mask over a failed state would throw.
        m_stream.clear();
        m_stream.exceptions(m_mask);
    }
    StreamExceptionsOff(const StreamExceptionsOff&) = delete;
    StreamExceptionsOff& operator=(const StreamExceptionsOff&) = delete;

private:
    std::istream& m_stream;
    std::ios_base::iostate m_mask;
};

} // namespace

std::size_t ConstGraphBytes(int64_t num_states, int64_t num_arcs)
{
    // ConstFst keeps one record of a weight and four 32-bit counts per state
    // and one standard arc of four 32-bit fields per arc.
    return static_cast<std::size_t>(num_states) * kStateBytes
        + static_cast<std::size_t>(num_arcs) * kArcBytes;
}

std::unique_ptr<ConstGraph> ReadConstFstGraph(
    std::istream& stream, int64_t size, const std::string& name, std::size_t graph_buffer_bytes)
{
    // The scan and OpenFst align to the stream's position: without one they
    // could not agree where the padding ends.
    const std::istream::pos_type start = stream.tellg();
    if (start < 0)
        EESEN_ERR(kFunction) << "Decoding graph " << name << " cannot be read: its stream has no position";
    {
        GraphScan scan(stream, int64_t(start), size, name);
        if (!ScanGraph(scan, graph_buffer_bytes))
            return nullptr;
    }
    stream.clear();
    stream.seekg(start);
    fst::FstReadOptions options(name);
    // Read from the checked stream, never mapped again by name.
    options.mode = fst::FstReadOptions::READ;
    std::unique_ptr<ConstGraph> graph;
    {
        const StreamExceptionsOff plainStream(stream);
        graph.reset(ConstGraph::Read(stream, options));
    }
    if (!graph)
        EESEN_ERR(kFunction) << "Decoding graph " << name << " cannot be read";
    CheckArcs(*graph, name);
    return graph;
}

std::unique_ptr<ConstGraph> ReadConstFstGraph(
    const std::string& path, std::size_t graph_buffer_bytes, int32_t /*flag*/)
{
    // The input layer's own error carries no text: this one names the file
    // (the input layer has said why, when something is there).
    std::unique_ptr<kaldi_chain::Input> opened;
    try {
        opened = std::make_unique<kaldi_chain::Input>(path);
    } catch (const std::exception&) {
        EESEN_ERR(kFunction) << "Decoding graph " << path << " cannot be opened";
    }
    kaldi_chain::Input& input = *opened;
    std::istream& stream = input.Stream();
    // The graph starts where the input stands (an offset input stands at its
    // offset) and ends where the file says it ends.
    const std::istream::pos_type start = stream.tellg();
    stream.seekg(0, std::ios_base::end);
    const std::istream::pos_type end = stream.tellg();
    if (start < 0 || end < start || !stream)
        EESEN_ERR(kFunction) << "Decoding graph " << path << " cannot be measured";
    // The size is trusted from here on: nothing may follow it. A model file
    // raises its own error, naming it, when something does.
    if (stream.peek() != std::istream::traits_type::eof())
        EESEN_ERR(kFunction) << "Decoding graph " << path << " is larger than its size says";
    stream.clear();
    stream.seekg(start);
    if (!stream)
        EESEN_ERR(kFunction) << "Decoding graph " << path << " cannot be measured";
    const int64_t size = static_cast<int64_t>(end - start);
    std::unique_ptr<ConstGraph> graph = ReadConstFstGraph(stream, size, path, graph_buffer_bytes);
    input.Close();
    return graph;
}
