#pragma once

// Writers of full-size synthetic acoustic model files. The real models are not
// available to tests, and the recognizer cuts its weight buffer at fixed
// offsets, so tests need files of the real sizes: a constant fill plus the
// tensors a test designs. The shapes here are derived from the network
// dimensions alone, independently of the recognizer's own offset tables, so
// that a test can check those tables against them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace recognizer_test {

// Value of element `index` of tensor `tensor` (both counted from 0).
using TensorFill = std::function<float(int tensor, std::size_t index)>;

// Dimensions of a recurrent (GRU) acoustic model: hidden width H of layers 1 to
// 4, width G of the bidirectional layer 5, number of output classes C.
struct RecurrentModelShape {
    int hidden;
    int gruWidth;
    int classes;
};

RecurrentModelShape ChineseSmallShape();   // 512, 256, 1268
RecurrentModelShape ChineseLargeShape();   // 768, 256, 1268
RecurrentModelShape KoreanShape();         // 512, 512, 47

// The 21 tensor sizes (in values) of a recurrent model, in file order.
std::vector<std::size_t> RecurrentTensorSizes(const RecurrentModelShape &shape);

// The 22 tensor sizes (W0, b0, ..., W10, b10) of a time-delay model whose
// input rows are `inputDim` wide (13 English, 40 Japanese) with `outputs`
// classes (6352 English, 6368 Japanese).
std::vector<std::size_t> TdnnTensorSizes(int inputDim, int outputs);

// Half-precision bits that the recognizer's reader turns back into `value`
// (sign, exponent field minus 112, top ten mantissa bits). Values below 2^-15
// in magnitude become the smallest code, which reads as +-2^-15.
std::uint16_t HalfBitsFor(float value);

// Every value `value`.
TensorFill ConstantFill(float value);

// Uniform values in [-scale, scale] from a counter-based hash of (seed,
// tensor, index): reproducible in any order.
TensorFill RandomFill(std::uint32_t seed, float scale);

// `fill` everywhere except the tensors given in `designed`, which supply their
// values from the start of the tensor (a shorter vector leaves the rest to
// `fill`).
TensorFill DesignedFill(TensorFill fill, std::map<int, std::vector<float>> designed);

// A recurrent model file: 21 records, each a 32-bit little-endian count and
// that many little-endian half values. Returns false with a reason in *error
// (when given) when the file cannot be written.
bool WriteRecurrentModel(const std::string &path, const RecurrentModelShape &shape,
                         const TensorFill &fill, std::string *error = nullptr);

// A record file with arbitrary record counts (for malformed-file tests): each
// record k gets counts[k] values from fill(k, i).
bool WriteHalfRecords(const std::string &path, const std::vector<std::int32_t> &counts,
                      const TensorFill &fill, std::string *error = nullptr);

// A time-delay model file: the 22 tensors as raw little-endian floats.
bool WriteTdnnModel(const std::string &path, int inputDim, int outputs, const TensorFill &fill,
                    std::string *error = nullptr);

// `count` raw little-endian half values fill(0, i), no header.
bool WriteRawHalfFile(const std::string &path, std::size_t count, const TensorFill &fill,
                      std::string *error = nullptr);

// `count` raw little-endian floats fill(0, i), no header.
bool WriteRawFloatFile(const std::string &path, std::size_t count, const TensorFill &fill,
                       std::string *error = nullptr);

// A file of exactly `size` bytes of `byte`.
bool WriteFilledFile(const std::string &path, std::size_t size, unsigned char byte,
                     std::string *error = nullptr);

} // namespace recognizer_test
