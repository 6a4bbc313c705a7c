#pragma once

// Acoustic and punctuation model files: plain little-endian numbers without
// header or checksum. The readers are told what to expect and refuse a file
// that does not hold exactly that: every failure prints one line naming the
// file to standard output ("[ERROR] ...") and returns false. A refused file
// leaves the destination as it was, except after a read error in the middle
// of the file, when the destination holds a partial load and must not be used.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kRecurrentTensorCount = 21;
constexpr int kTdnnTensorCount = 22;

// Size of the shared acoustic weight buffer in floats (the large Chinese model).
constexpr std::size_t kAcousticModelBufferFloats = 15026176;

// A half value turned into a float by moving its fields alone: sign to bit 31,
// exponent field plus 112 to bits 23-30, mantissa to bits 13-22. Half zero
// therefore reads as 2^-15, and 0x7C00 as 65536.
float HalfToFloat(std::uint16_t half);

// Where the 21 tensors of a recurrent model start in the loaded buffer, and
// how many values the model holds.
struct RecurrentModelLayout
{
    const char* name;
    int hidden;   // H, width of recurrent layers 1 to 4
    int gruWidth; // G, width of the bidirectional layer 5
    int classes;  // C, output classes
    std::array<std::size_t, kRecurrentTensorCount> offsets;
    std::size_t total;

    std::size_t TensorSize(int k) const
    {
        return (k + 1 < kRecurrentTensorCount ? offsets[k + 1] : total) - offsets[k];
    }
};

extern const RecurrentModelLayout ChineseAcousticModelSmall; // H 512
extern const RecurrentModelLayout ChineseAcousticModelLarge; // H 768
extern const RecurrentModelLayout KoreanAcousticModel;

// An "asr_model_ch" of at most this many bytes (or none at all) is the small
// Chinese model.
constexpr std::int64_t kSmallChineseModelMaxBytes = 16777216;

// The file's size in bytes, or -1 when it cannot be opened or is no regular
// file (see base/ModelFile.h).
std::int32_t FileSize(const std::string& path);

// Reads a recurrent model file (21 records of a 32-bit count and that many
// half values) into `destination`, which holds `capacity` floats. The counts
// must be exactly the layout's tensor sizes and nothing may follow the last
// record; all of that is checked before the destination is touched.
bool ReadHalfTensorFile(
    const std::string& path, float* destination, std::size_t capacity, const RecurrentModelLayout& layout);

// Reads `count` raw half values (punctuation models) into `destination`,
// which holds `capacity` floats. The file must hold at least that many.
bool ReadHalfFile(const std::string& path, float* destination, std::size_t capacity, std::size_t count);

// Reads `count` raw floats (time-delay models) likewise; a value that is not
// a finite number refuses the file.
bool ReadFloatFile(const std::string& path, float* destination, std::size_t capacity, std::size_t count);
