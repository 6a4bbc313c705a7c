#pragma once

// Streaming time-delay acoustic model of English and Japanese: eleven dense
// layers of width 625 over spliced MFCC rows, subsampled by three at layer 3,
// one row of scores per three feature frames. Between chunks it keeps exactly
// the rows its spliced layers still need from the previous chunk.

#include "nnet/Kernels.h"

#include <cstddef>
#include <string>
#include <vector>

class TdnnAcousticModel
{
public:
    static constexpr int kHiddenWidth = 625;
    static constexpr int kLeftPadding = 15;
    static constexpr int kEnglishOutputs = 6352;
    static constexpr int kJapaneseOutputs = 6368;

    TdnnAcousticModel();
    TdnnAcousticModel(const TdnnAcousticModel&) = delete;
    TdnnAcousticModel& operator=(const TdnnAcousticModel&) = delete;

    // The next chunk starts a new utterance.
    void ResetStream();

    // Width of one feature row: 13 English, 40 Japanese.
    void SetInputDim(int dim);

    // Reads `count` floats of the model file into `buffer` (`capacity`
    // floats) and points the 22 tensors into it: the Japanese table for 6368
    // outputs, otherwise the English one. The count must be the table's
    // total and the outputs its own; a refused or failed load leaves the
    // model without weights (ForwardChunk then refuses every chunk).
    bool LoadFloatModel(
        const std::string& path, float* buffer, std::size_t capacity, std::size_t count, int outputs);

    // Output rows that a chunk of `frames` feature rows yields: the first
    // chunk of an utterance (15 rows of left padding) floor((c + 11) / 3) - 8,
    // a later chunk floor(c / 3); never below 0.
    static int OutputRows(int frames, bool firstChunk);
    // The same for the next chunk of this stream.
    int NextChunkRows(int frames) const { return OutputRows(frames, !m_firstChunkDone); }

    // Runs one chunk of feature rows (each InputDim() floats) and writes its
    // output rows (each OutputDim() floats) to `output`, which holds
    // `outputFloats` floats. `expectedRows` 0 ignores the chunk entirely.
    // Otherwise it must equal NextChunkRows(frames.size()); a mismatch, a
    // short output buffer, a row of the wrong width or a model without
    // weights is refused with a message on standard error and false, and the
    // stream state stays as it was.
    bool TdnnForwardChunk(const std::vector<std::vector<float>>& frames, int expectedRows, float* output,
        std::size_t outputFloats);

    // Dense layer `layer` with ReLU over every three consecutive rows of
    // `in` (rows x 625), which lie side by side in memory: rows - 2 rows.
    void SpliceLayer(const float* in, int rows, int inputWidth, int outputWidth, float* out, int layer) const;

    bool FirstChunkDone() const { return m_firstChunkDone; }
    bool Loaded() const { return m_modelBuffer != nullptr; }
    int InputDim() const { return m_inputDim; }
    int OutputDim() const { return m_outputs; }
    const TensorList& Tensors() const { return m_tensors; }

private:
    // Dense layer (+ ReLU unless it is the output layer) over `rows` rows
    // whose inputs start `stride` floats apart.
    void Layer(int layer, const float* in, int rows, int stride, int width, float* out) const;
    // Appends `rows` rows to the two-row history `history` into `extended`
    // and keeps the last two rows of the result as the new history.
    static void Extend(std::vector<float>& history, const float* rowsData, int rows, int width,
        std::vector<float>& extended);

    bool m_firstChunkDone = false;
    std::vector<std::vector<float>> m_inputHistory;
    std::vector<std::vector<float>> m_layerHistory; // layers 1, 5, 6, 7, 8
    TensorList m_tensors;
    const float* m_modelBuffer = nullptr;
    int m_inputDim = 40;
    int m_outputs = kEnglishOutputs;
    int m_leftPadding = kLeftPadding;
    int m_hiddenWidth = kHiddenWidth;
    int m_tableInputDim = 0;
};
