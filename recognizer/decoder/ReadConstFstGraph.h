#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include <fst/const-fst.h>
#include <fst/float-weight.h>

// A decoding graph: an OpenFst const FST of standard tropical arcs with
// 32-bit unsigned state indices.
using ConstGraph = fst::ConstFst<fst::StdArc, uint32_t>;

// What the recognizer sets aside for one decoding graph.
constexpr std::size_t kGraphBufferBytes = 230000000;

// Bytes a const graph of this shape occupies: 20 per state, 16 per arc.
std::size_t ConstGraphBytes(int64_t num_states, int64_t num_arcs);

// Reads a const graph from the file at path (opened with kaldi_chain::Input,
// no binary marker). graph_buffer_bytes is the room the caller has for the
// graph. Returns null when the file holds a well-formed FST of another kind
// (for example a vector FST or a graph of another arc type), after a line
// saying so. A file that cannot be opened is an error. The graph starts
// where the input stands once opened (at the offset of an offset input,
// "file:offset") and ends at the end of the file. flag is unused.
//
// The graph is checked before OpenFst reads any of it, so that a damaged or
// planted file is refused with an error naming it instead of costing memory
// or reading out of bounds: the header's own fields (magic number, type
// strings of a bounded length, version, start state, counts), any symbol
// tables in it, the counts against the file's size and graph_buffer_bytes,
// and every state's arc range and epsilon counts. Once read, every arc's
// next state, labels and weight are checked and every state's epsilon
// counts compared with its arcs.
std::unique_ptr<ConstGraph> ReadConstFstGraph(
    const std::string& path, std::size_t graph_buffer_bytes, int32_t flag);

// The same reader over a stream positioned at the start of the graph, of
// which size bytes remain; name names it in messages. The graph may start
// anywhere: the padding of an aligned graph is checked where OpenFst skips
// it, up to a multiple of 16 of the stream's position. A stream that cannot
// tell its position is refused.
std::unique_ptr<ConstGraph> ReadConstFstGraph(
    std::istream& stream, int64_t size, const std::string& name, std::size_t graph_buffer_bytes);
