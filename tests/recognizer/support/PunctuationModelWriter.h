#pragma once

// Writers of full-size synthetic punctuation model files ("capt_model_ch",
// "capt_model_en": raw half values, tensor after tensor) and of the Chinese
// punctuation vocabulary. The tensor sizes are derived here from the network
// dimensions, independently of the recognizer's own offset tables.

#include "AcousticModelWriter.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace recognizer_test {

// The 27 tensors of the Chinese model (embedding 17970 x 256; two blocks of
// row convolutions of widths 1 to 4 with 56, 100, 50 and 50 outputs; forward
// and backward LSTM of 256; dense 512 -> 256; output 256 -> 7), then the 7 x 7
// CRF transitions as tensor 27.
std::vector<std::size_t> ChinesePunctuationTensorSizes();

// The 29 tensors of the English model (embedding 57 x 15; character
// convolutions of widths 1 to 6 with 25 filters per width unit; dense
// 525 -> 256; forward and backward LSTM of 256; dense 512 -> 256; case output
// 256 -> 2; punctuation output 256 -> 4; case transitions 2 x 2; punctuation
// transitions 4 x 4).
std::vector<std::size_t> EnglishPunctuationTensorSizes();

// The tensors one after another as raw little-endian halves, element i of
// tensor k being fill(k, i).
bool WritePunctuationModel(const std::string &path, const std::vector<std::size_t> &sizes, const TensorFill &fill,
                           std::string *error = nullptr);

// "capt_vocab_ch": one "character id" pair per line. Extra text after the
// pairs (for example a pair that cannot be read) goes at the end as given.
bool WriteChinesePunctuationVocabulary(const std::string &path,
                                       const std::vector<std::pair<std::string, int>> &pairs,
                                       const std::string &trailer = std::string(), std::string *error = nullptr);

} // namespace recognizer_test
