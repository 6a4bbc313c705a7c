/*
 * Loads model weights from disk into float buffers supplied by the caller, and prints a line to
 * standard output when a load is refused. Recurrent models are records of a 32-bit count followed
 * by half floats, checked against a fixed layout; raw files are bare halves or floats with the
 * count given by the caller. Each reader opens the file, compares capacity and size before
 * touching the buffer, then reads in chunks inside a wrapper that turns read exceptions into a
 * false result. After a false result the buffer may be partly overwritten and must not be used.
 */
#include "nnet/ModelFiles.h"

#include "base/ErrorLogLine.h"
#include "base/ModelFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using File = std::unique_ptr<ModelFile>;

constexpr std::size_t kChunk = 1024;

void Report(const std::string& text)
{
    // Flushed at once so that the line is out even if the process ends abruptly after a failed
    // load.
    std::printf("[ERROR] %s\n", text.c_str());
    std::fflush(stdout);
}

// No model file of these readers is larger than the acoustic weight buffer
// with the counts of a recurrent model.
constexpr std::int64_t kMaxAcousticFileBytes =
    std::int64_t(kAcousticModelBufferFloats) * 4 + 4 * kRecurrentTensorCount;

File OpenForReading(const std::string& path)
{
    // The general line is printed for every failure; the specific reason follows only when the
    // file is present, so a missing file gives one line.
    std::string reason;
    File file = ModelFile::TryOpen(path, kMaxAcousticFileBytes, &reason);
    if (!file) {
        std::printf("[ERROR] could not open file at %s\n", path.c_str());
        if (ProbeModelFile(path) == ModelFilePresence::Present)
            Report(reason);
    }
    return file;
}

bool ReadBytes(ModelFile& file, void* out, std::size_t n)
{
    // A short read is detected by the byte count, not by the stream state; bytes that did arrive
    // are already in the output.
    file.Stream().read(static_cast<char*>(out), std::streamsize(n));
    return std::size_t(file.Stream().gcount()) == n;
}

bool Rewind(ModelFile& file)
{
    // The error flags go first, because seekg fails on a stream whose fail bit is still set.
    file.Stream().clear();
    return bool(file.Stream().seekg(0));
}

bool Skip(ModelFile& file, std::int64_t bytes)
{
    return bool(file.Stream().seekg(bytes, std::ios_base::cur));
}

bool ReadInt32(ModelFile& file, std::int32_t& value)
{
    unsigned char b[4];
    if (!ReadBytes(file, b, 4))
        return false;
    // Assembled byte by byte, so the result does not depend on the machine's byte order: 00 02 00
    // 00 gives 512. The unsigned casts keep the shift by 24 out of the sign bit of an int.
    value = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8
        | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
    return true;
}

// Reads `count` little-endian halves in chunks of 1024 and converts them.
bool ReadHalves(ModelFile& file, float* destination, std::size_t count)
{
    unsigned char raw[2 * kChunk];
    for (std::size_t done = 0; done < count;) {
        // A count of 2500 is read as 1024, 1024 and 452 values, so the stack buffer never needs
        // more than 2048 bytes.
        const std::size_t n = count - done < kChunk ? count - done : kChunk;
        if (!ReadBytes(file, raw, 2 * n))
            return false;
        for (std::size_t i = 0; i < n; ++i)
            destination[done + i] = HalfToFloat(static_cast<std::uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8));
        done += n;
    }
    return true;
}

// Runs read over an open file. A read error, which the file raises naming
// itself, is reported in place of the reader's own line and refuses the file.
template <typename Read> bool ReportingReadErrors(Read read)
{
    // Only std::runtime_error and its subclasses are turned into a refusal; other exceptions pass
    // through to the caller.
    try {
        return read();
    } catch (const std::runtime_error& e) {
        Report(eesen::ErrorText(e));
        return false;
    }
}

std::string Str(long long v)
{
    return std::to_string(v);
}

} // namespace

// The braces hold the start of each tensor, counted in values rather than bytes, and the number
// after them is the total. An edit must keep them consistent: here the last tensor spans 7504384 -
// 7179776 = 324608 values, which is 256 * 1268.
const RecurrentModelLayout ChineseAcousticModelSmall = {"ChineseAcousticModelSmall", 512, 256, 1268,
    {0, 491520, 1277952, 1278464, 1278976, 2065408, 2851840, 2852352, 2852864, 3639296, 4425728, 4426240,
        4426752, 5213184, 5999616, 6392832, 6589440, 6982656, 7179264, 7179520, 7179776},
    7504384};

const RecurrentModelLayout ChineseAcousticModelLarge = {"ChineseAcousticModelLarge", 768, 256, 1268,
    {0, 737280, 2506752, 2507520, 2508288, 4277760, 6047232, 6048000, 6048768, 7818240, 9587712, 9588480,
        9589248, 11358720, 13128192, 13718016, 13914624, 14504448, 14701056, 14701312, 14701568},
    15026176};

// The same check holds here: 9170432 - 9146368 = 24064 = 512 * 47.
const RecurrentModelLayout KoreanAcousticModel = {"KoreanAcousticModel", 512, 512, 47,
    {0, 491520, 1277952, 1278464, 1278976, 2065408, 2851840, 2852352, 2852864, 3639296, 4425728, 4426240,
        4426752, 5213184, 5999616, 6786048, 7572480, 8358912, 9145344, 9145856, 9146368},
    9170432};

float HalfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = (half & 0x8000u) << 16;
    // Adding 112 moves the exponent from the half bias of 15 to the float bias of 127. For 0x3C00
    // the field is 15, which becomes 127 with a zero mantissa: 1.0. In the same way 0xC000 gives
    // -2.0.
    const std::uint32_t exponent = (((half >> 10) & 0x1Fu) + 112u) << 23;
    const std::uint32_t mantissa = (half & 0x3FFu) << 13;
    const std::uint32_t bits = sign | exponent | mantissa;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::int32_t FileSize(const std::string& path)
{
    // The limit handed over is the largest value the return type can hold. No reason is requested,
    // so a failure shows only as -1.
    const File file = ModelFile::TryOpen(path, std::numeric_limits<std::int32_t>::max(), nullptr);
    return file ? static_cast<std::int32_t>(file->Size()) : -1;
}

bool ReadHalfTensorFile(
    const std::string& path, float* destination, std::size_t capacity, const RecurrentModelLayout& layout)
{
    const File file = OpenForReading(path);
    if (!file)
        return false;
    if (layout.total > capacity) {
        Report("model file " + path + ": " + layout.name + " needs " + Str(layout.total)
            + " values, the buffer holds " + Str(capacity));
        return false;
    }
    // Each record adds 4 bytes for its count and 2 bytes per value. The size must match exactly,
    // so a longer file is refused too.
    const long long expectedBytes = 4LL * kRecurrentTensorCount + 2LL * static_cast<long long>(layout.total);
    const long long size = file->Size();
    if (size != expectedBytes) {
        Report("model file " + path + " has " + Str(size) + " bytes, " + layout.name + " needs "
            + Str(expectedBytes));
        return false;
    }
    return ReportingReadErrors([&] {
        // Every count first, so that a malformed file leaves the buffer alone.
        for (int k = 0; k < kRecurrentTensorCount; ++k) {
            std::int32_t count = 0;
            if (!ReadInt32(*file, count)) {
                Report("model file " + path + ": cannot read the count of record " + Str(k));
                return false;
            }
            // The sign is tested before the cast, since a negative count would otherwise turn into
            // a huge unsigned one.
            if (count < 0 || static_cast<std::size_t>(count) != layout.TensorSize(k)) {
                Report("model file " + path + ": record " + Str(k) + " holds " + Str(count) + " values, "
                    + layout.name + " needs " + Str(static_cast<long long>(layout.TensorSize(k))));
                return false;
            }
            // The last record is not skipped, as no further count follows it.
            if (k + 1 < kRecurrentTensorCount && !Skip(*file, 2LL * count)) {
                Report("model file " + path + ": cannot skip record " + Str(k));
                return false;
            }
        }
        // The first pass ends behind the last count, so the second has to start over at the first
        // record.
        if (!Rewind(*file)) {
            Report("model file " + path + ": cannot rewind");
            return false;
        }
        float* out = destination;
        for (int k = 0; k < kRecurrentTensorCount; ++k) {
            std::int32_t count = 0;
            // The count is read again to move past it, and compared again so that ReadHalves
            // cannot write more than the layout allows.
            if (!ReadInt32(*file, count) || static_cast<std::size_t>(count) != layout.TensorSize(k)
                || !ReadHalves(*file, out, static_cast<std::size_t>(count))) {
                Report("model file " + path + ": read failed in record " + Str(k)
                    + "; the loaded weights are incomplete");
                return false;
            }
            // Counts stay out of the buffer: the tensors lie back to back in file order.
            out += count;
        }
        return true;
    });
}

namespace {

// Opens a raw file of `count` values of `valueBytes` each for a destination of
// `capacity` values; null (after its message) when it cannot be read whole.
File OpenRaw(const std::string& path, std::size_t capacity, std::size_t count, int valueBytes)
{
    File file = OpenForReading(path);
    if (!file)
        return file;
    if (count > capacity) {
        // Checked before any read, because the chunk loops write count values without looking at
        // the capacity.
        Report("model file " + path + ": " + Str(static_cast<long long>(count))
            + " values do not fit the buffer of " + Str(static_cast<long long>(capacity)));
        return nullptr;
    }
    const long long size = file->Size();
    const long long needed = static_cast<long long>(valueBytes) * static_cast<long long>(count);
    // Unlike the recurrent format, a raw file may be longer than needed; the bytes after the
    // requested values are not read.
    if (size < needed) {
        Report("model file " + path + " has " + Str(size) + " bytes, " + Str(needed) + " needed");
        return nullptr;
    }
    return file;
}

} // namespace

bool ReadHalfFile(const std::string& path, float* destination, std::size_t capacity, std::size_t count)
{
    const File file = OpenRaw(path, capacity, count, 2);
    if (!file)
        return false;
    return ReportingReadErrors([&] {
        if (!ReadHalves(*file, destination, count)) {
            Report("model file " + path + ": read failed; the loaded weights are incomplete");
            return false;
        }
        return true;
    });
}

bool ReadFloatFile(const std::string& path, float* destination, std::size_t capacity, std::size_t count)
{
    static_assert(sizeof(float) == 4, "the files hold 32-bit floats");
    const File file = OpenRaw(path, capacity, count, 4);
    if (!file)
        return false;
    return ReportingReadErrors([&] {
        // The file's little-endian floats are this machine's: read in place.
        constexpr std::size_t kFloatChunk = 64 * kChunk;
        for (std::size_t done = 0; done < count;) {
            // Chunks are 65536 values, or 256 KiB, so each block is checked right after it is read
            // and a bad file stops early.
            const std::size_t n = count - done < kFloatChunk ? count - done : kFloatChunk;
            float* chunk = destination + done;
            if (!ReadBytes(*file, chunk, 4 * n)) {
                Report("model file " + path + ": read failed; the loaded weights are incomplete");
                return false;
            }
            // A weight that is no number makes every score after it none: its
            // exponent bits are all set.
            std::uint32_t poison = 0;
            for (std::size_t i = 0; i < n; ++i) {
                std::uint32_t bits;
                std::memcpy(&bits, chunk + i, 4);
                // Infinity (0x7F800000) and NaN (such as 0x7FC00000) both match. The results are
                // only OR-ed together, leaving the search for the position to the failure case.
                poison |= std::uint32_t((bits & 0x7F800000u) == 0x7F800000u);
            }
            if (poison != 0) {
                std::size_t bad = 0;
                // Needs no bound, since poison proves that this chunk holds such a value. A hit at
                // index 2 of the second chunk is reported as value 65538.
                while (std::isfinite(chunk[bad]))
                    ++bad;
                Report("model file " + path + ": value " + Str(static_cast<long long>(done + bad))
                    + " is not a finite number; the loaded weights are unusable");
                return false;
            }
            done += n;
        }
        return true;
    });
}
