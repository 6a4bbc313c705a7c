#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace offline_asr {

// The recurrent acoustic model of Chinese and Korean as the pipelines use
// it: a streaming part run over each pass's new stacked rows with carried
// state, and an utterance part over a stretch of accumulated rows.
class RecurrentStages
{
public:
    virtual ~RecurrentStages() = default;

    // Width G of the bidirectional layer: G forward outputs and 3G backward
    // inputs per stacked row.
    virtual int GruWidth() const = 0;
    // Zeroes the first `values` of every layer's carried state.
    virtual void ResetState(int values) = 0;
    // Streaming part over `rows` stacked rows of 320 values; appends the
    // outputs to forward and backward. Stops early while the engine is busy.
    virtual void Stream(const std::vector<float>& stacked, int rows, std::vector<float>& forward,
        std::vector<float>& backward) = 0;
    // Utterance part over `rows` accumulated rows: class posteriors per row.
    virtual std::vector<std::vector<float>> Posteriors(
        const float* forward, const float* backward, int rows) = 0;
};

// Chinese text: CTC prefix beam search with the n-gram model, punctuation.
class ChineseStages : public RecurrentStages
{
public:
    // The best text of the search; false when it gives no result.
    virtual bool Search(const std::vector<std::vector<float>>& posteriors, std::string& best) = 0;
    // The punctuated text up to its last sentence mark, and the rest.
    virtual std::pair<std::string, std::string> Punctuate(const std::string& text) = 0;
    virtual std::string PunctuateWhole(const std::string& text) = 0;
    // Width H of the hidden layers.
    virtual int HiddenSize() const = 0;
};

// The final recognition of a Chinese utterance over its accumulated rows:
// the utterance part, the blank's probability lowered to a quarter in every
// row, the search, and punctuation of the whole text; empty without a result.
std::string FinalChineseText(
    ChineseStages& stages, const std::vector<float>& forward, const std::vector<float>& backward, int rows);

// One row of the Korean decoder's 48 score columns.
using KoreanScoreRow = std::array<float, 48>;

// Korean text: the lattice decoder over a token graph.
class KoreanStages : public RecurrentStages
{
public:
    virtual bool HasDecoder() const = 0;
    // Restarts the decoder's utterance.
    virtual void StartDecoding() = 0;
    // Decodes score rows first_row .. first_row + rows.size() - 1, going on
    // from where the last decode stopped, and returns the best text of
    // everything decoded so far. Throws when no traceback exists.
    virtual std::string Decode(const std::vector<KoreanScoreRow>& rows, int first_row) = 0;
};

// The decoder's scores of one row of Korean class posteriors: column j takes
// the class the Korean class map names, as ln(p + 1e-5); a column without a
// class gets ln(1e-5).
KoreanScoreRow KoreanScores(const std::vector<float>& posteriors);

} // namespace offline_asr
