/*
 * Runs a stack of eleven dense layers over feature rows that arrive in chunks. A load first points
 * the tensors into the caller's buffer; TdnnForwardChunk then builds a padded or continued input
 * and passes it from layer to layer through reused scratch buffers. Layers 0, 1 and 5 to 8 look at
 * three neighbouring rows, so the last two rows of their input are kept as history for the next
 * chunk. The first-chunk flag decides whether that history is read or just written, and OutputRows
 * has to mirror the row arithmetic of the forward pass.
 */
#include "nnet/TdnnAcousticModel.h"

#include "nnet/ModelFiles.h"
#include "nnet/RowProducts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// The offsets alternate: layer n has its weights at entry 2n and its biases at 2n + 1.
struct TdnnLayout
{
    int inputDim;
    int outputs;
    std::size_t total;
    std::array<std::size_t, kTdnnTensorCount> offsets;
};

// Each gap is the size of the tensor before it: 3 x 13 x 625 = 24375 weights for layer 0, then 625
// biases lead to 25000. The last 6352 biases start at 12203750 and complete the total of 12210102.
const TdnnLayout kEnglishLayout = {13, TdnnAcousticModel::kEnglishOutputs, 12210102,
    {0, 24375, 25000, 1196875, 1197500, 1588125, 1588750, 2760625, 2761250, 3151875, 3152500, 4324375,
        4325000, 5496875, 5497500, 6669375, 6670000, 7841875, 7842500, 8233125, 8233750, 12203750}};

const TdnnLayout kJapaneseLayout = {40, TdnnAcousticModel::kJapaneseOutputs, 12270743,
    {0, 75000, 75625, 1247500, 1248125, 1638750, 1639375, 2811250, 2811875, 3202500, 3203125, 4375000,
        4375625, 5547500, 5548125, 6720000, 6720625, 7892500, 7893125, 8283750, 8284375, 12264375}};

} // namespace

TdnnAcousticModel::TdnnAcousticModel()
    : m_inputHistory(2)
    , m_layerHistory(5, std::vector<float>(2 * kHiddenWidth, 0.0f))
{
}

void TdnnAcousticModel::ResetStream()
{
    // Clearing the flag is enough, because a first chunk overwrites the input and layer histories
    // before a later chunk reads them.
    m_firstChunkDone = false;
}

void TdnnAcousticModel::SetInputDim(int dim)
{
    m_inputDim = dim;
}

bool TdnnAcousticModel::LoadFloatModel(
    const std::string& path, float* buffer, std::size_t capacity, std::size_t count, int outputs)
{
    const TdnnLayout& layout = outputs == kJapaneseOutputs ? kJapaneseLayout : kEnglishLayout;
    // Unloading comes before the checks, so a refused or failed load cannot leave an earlier
    // model's tensors in use.
    m_modelBuffer = nullptr;
    m_tensors.clear();
    if (outputs != layout.outputs || count != layout.total) {
        std::printf(
            "[ERROR] model file %s: %zu values with %d outputs do not match the time-delay model of %zu "
            "values and %d outputs\n",
            path.c_str(), count, outputs, layout.total, layout.outputs);
        std::fflush(stdout);
        return false;
    }
    if (!ReadFloatFile(path, buffer, capacity, count))
        return false;
    m_outputs = outputs;
    m_tableInputDim = layout.inputDim;
    for (std::size_t offset : layout.offsets)
        m_tensors.push_back(buffer + offset);
    // Set last, because Loaded() tests this pointer. The tensors point into the caller's buffer,
    // which must outlive their use.
    m_modelBuffer = buffer;
    return true;
}

int TdnnAcousticModel::OutputRows(int frames, bool firstChunk)
{
    // In a first chunk c + 15 padded rows shrink to c + 13 and c + 11, are grouped by three and
    // lose two more in each of layers 5 to 8. So 16 frames give 27 / 3 - 8 = 1 row, and 15 give 26
    // / 3 - 8 = 0.
    const int rows = firstChunk ? (frames + 11) / 3 - 8 : frames / 3;
    return std::max(rows, 0);
}

void TdnnAcousticModel::Layer(int layer, const float* in, int rows, int stride, int width, float* out) const
{
    const int outputs = layer == 10 ? m_outputs : m_hiddenWidth;
    SetKernelThreadCount(3);
    RowProducts(in, rows, stride, width, m_tensors[2 * layer], outputs, m_tensors[2 * layer + 1],
        BiasMode::Last, out, outputs);
    if (layer != 10)
        ReluInPlace(out, static_cast<long>(rows) * outputs);
}

void TdnnAcousticModel::SpliceLayer(
    const float* in, int rows, int inputWidth, int outputWidth, float* out, int layer) const
{
    (void)outputWidth;
    if (rows < 3)
        return;
    // A stride of one row with a width of three makes the windows overlap: 5 input rows yield the
    // windows 0-2, 1-3 and 2-4.
    Layer(layer, in, rows - 2, inputWidth, 3 * inputWidth, out);
}

void TdnnAcousticModel::Extend(
    std::vector<float>& history, const float* rowsData, int rows, int width, std::vector<float>& extended)
{
    extended.resize(static_cast<std::size_t>(rows + 2) * width);
    std::copy(history.begin(), history.begin() + 2 * width, extended.begin());
    std::copy(rowsData, rowsData + static_cast<std::size_t>(rows) * width, extended.begin() + 2 * width);
    // Taken from the extended rows, not the new ones, so that a single new row still leaves a full
    // history of one old and one new row.
    std::copy(extended.end() - 2 * width, extended.end(), history.begin());
}

bool TdnnAcousticModel::TdnnForwardChunk(
    const std::vector<std::vector<float>>& frames, int expectedRows, float* output, std::size_t outputFloats)
{
    if (expectedRows == 0)
        return true;
    const int c = static_cast<int>(frames.size());
    const bool first = !m_firstChunkDone;
    const int rows = OutputRows(c, first);
    const int d = m_inputDim;
    const char* refusal = nullptr;
    if (!Loaded())
        refusal = "no model weights are loaded";
    else if (d != m_tableInputDim)
        refusal = "the feature width does not match the loaded model";
    else if (expectedRows != rows)
        refusal = "the expected row count does not match the chunk";
    else if (outputFloats < static_cast<std::size_t>(rows) * m_outputs)
        refusal = "the output buffer is too small";
    else
        for (const std::vector<float>& frame : frames)
            if (static_cast<int>(frame.size()) != d)
                refusal = "a feature row has the wrong width";
    // The checks sit before the first write to the stream state, which is why a refusal leaves the
    // stream unchanged.
    if (refusal) {
        std::cerr << "TdnnForwardChunk: " << refusal << " (" << c << " frames, " << expectedRows
                  << " rows expected, " << rows << " computed, " << outputFloats << " output floats)"
                  << std::endl;
        return false;
    }
    if (rows == 0)
        return true;

    const int h = m_hiddenWidth;
    // The spliced input: the first chunk is padded on the left with copies of
    // its first frame, a later one continues the last two frames before it.
    std::vector<float> sequence;
    if (first) {
        sequence.reserve(static_cast<std::size_t>(c + m_leftPadding) * d);
        for (int i = 0; i < m_leftPadding; ++i)
            sequence.insert(sequence.end(), frames[0].begin(), frames[0].end());
    } else {
        sequence.reserve(static_cast<std::size_t>(c + 2) * d);
        for (const std::vector<float>& row : m_inputHistory)
            sequence.insert(sequence.end(), row.begin(), row.end());
    }
    for (const std::vector<float>& frame : frames)
        sequence.insert(sequence.end(), frame.begin(), frame.end());
    // At least one output row is due here, which takes 16 frames in a first chunk and 3 in a later
    // one, so c - 2 is a valid index. The old history is already in the sequence.
    m_inputHistory[0] = frames[c - 2];
    m_inputHistory[1] = frames[c - 1];

    const int rows0 = static_cast<int>(sequence.size()) / d - 2; // c + 13 or c
    std::vector<float> a(static_cast<std::size_t>(rows0) * h), b, extended;
    Layer(0, sequence.data(), rows0, d, 3 * d, a.data());

    // Layer 1 over layer 0 (continued from the previous chunk), layer 2.
    int n;
    if (first) {
        // Saved now, because a is resized and overwritten by layer 2 below.
        std::copy(a.end() - 2 * h, a.end(), m_layerHistory[0].begin());
        n = rows0 - 2;
        b.resize(static_cast<std::size_t>(n) * h);
        SpliceLayer(a.data(), rows0, h, h, b.data(), 1);
    } else {
        Extend(m_layerHistory[0], a.data(), rows0, h, extended);
        n = rows0;
        b.resize(static_cast<std::size_t>(n) * h);
        SpliceLayer(extended.data(), rows0 + 2, h, h, b.data(), 1);
    }
    a.resize(static_cast<std::size_t>(n) * h);
    Layer(2, b.data(), n, h, h, a.data());

    // Layer 3 takes three consecutive rows as one group; leftovers are dropped.
    const int g = n / 3;
    b.resize(static_cast<std::size_t>(g) * h);
    Layer(3, a.data(), g, 3 * h, 3 * h, b.data());
    a.resize(static_cast<std::size_t>(g) * h);
    Layer(4, b.data(), g, h, h, a.data());

    // With 16 frames in a first chunk g is 9 and m runs 9, 7, 5, 3, 1. In a later chunk the
    // history makes up for the two lost rows and m stays at g.
    int m = g;
    for (int layer = 5; layer <= 8; ++layer) {
        std::vector<float>& history = m_layerHistory[layer - 4];
        if (first) {
            std::copy(a.begin() + static_cast<std::size_t>(m - 2) * h,
                a.begin() + static_cast<std::size_t>(m) * h, history.begin());
            b.resize(static_cast<std::size_t>(m - 2) * h);
            SpliceLayer(a.data(), m, h, h, b.data(), layer);
            m -= 2;
        } else {
            Extend(history, a.data(), m, h, extended);
            b.resize(static_cast<std::size_t>(m) * h);
            SpliceLayer(extended.data(), m + 2, h, h, b.data(), layer);
        }
        a.swap(b);
    }
    b.resize(static_cast<std::size_t>(m) * h);
    Layer(9, a.data(), m, h, h, b.data());
    Layer(10, b.data(), m, h, h, output);
    m_firstChunkDone = true;
    return true;
}
