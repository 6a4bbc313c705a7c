#pragma once

#include <cstddef>
#include <cstdint>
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
// graph: a graph whose header says it needs more is refused with an error,
// before anything of it is read. Returns null when the OpenFst reader fails
// (it prints its own error line), for example on a vector FST or a graph of
// another arc type. A file that cannot be opened is an error. flag is unused.
std::unique_ptr<ConstGraph> ReadConstFstGraph(
    const std::string& path, std::size_t graph_buffer_bytes, int32_t flag);
