/*
 * Builds synthetic model files as streams of little-endian 16-bit or 32-bit values. The size
 * functions turn network dimensions into a list of tensor sizes in file order, and a size's place
 * in that list is the tensor number handed to the fill. The fills built here compute a value from
 * tensor and index alone, so the order of calls does not change it. The model writers walk the
 * tensors in order, encode what the fill returns and push it into a ByteWriter, whose Finish must
 * come last because it writes the rest of the buffer and gives the result.
 */
#include "AcousticModelWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace recognizer_test {

namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Buffered little-endian output that remembers the first failure.
class ByteWriter {
public:
    ByteWriter(const std::string &path, std::string *error) : m_path(path), m_error(error)
    {
        // If this yields null, m_file stays empty: later Put calls only fill and clear the buffer,
        // and Finish returns false.
        m_file.reset(std::fopen(path.c_str(), "wb"));
        if (!m_file)
            Fail(std::string("cannot create: ") + std::strerror(errno));
        m_buffer.reserve(kBufferSize);
    }

    void Put16(std::uint16_t v)
    {
        m_buffer.push_back(static_cast<unsigned char>(v & 0xFF));
        m_buffer.push_back(static_cast<unsigned char>(v >> 8));
        FlushIfFull();
    }

    void Put32(std::uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            m_buffer.push_back(static_cast<unsigned char>((v >> shift) & 0xFF));
        FlushIfFull();
    }

    void PutByte(unsigned char b)
    {
        m_buffer.push_back(b);
        FlushIfFull();
    }

    bool Finish()
    {
        Flush();
        // release() gives up ownership before the close, so FileCloser does not close the file a
        // second time. The result of fclose counts because stdio may still hold bytes that reach
        // the disk only then.
        if (m_file && std::fclose(m_file.release()) != 0)
            Fail("cannot close");
        return m_ok;
    }

private:
    static constexpr std::size_t kBufferSize = 1 << 16;

    void FlushIfFull()
    {
        if (m_buffer.size() >= kBufferSize)
            Flush();
    }

    void Flush()
    {
        if (m_ok && m_file && !m_buffer.empty()
            && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file.get()) != m_buffer.size())
            Fail(std::string("cannot write: ") + std::strerror(errno));
        // Cleared after a failure too, so memory stays bounded while the caller goes on writing.
        m_buffer.clear();
    }

    void Fail(const std::string &why)
    {
        // Only the first failure sets the message; later ones are usually consequences of it.
        if (m_ok && m_error)
            *m_error = m_path + ": " + why;
        m_ok = false;
    }

    std::string m_path;
    std::string *m_error;
    File m_file;
    std::vector<unsigned char> m_buffer;
    bool m_ok = true;
};

std::uint32_t FloatBits(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

float BitsFloat(std::uint32_t bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Each step (adding, xor with a right shift, multiplying by an odd constant) can be undone in 64
// bits, so different inputs always give different outputs.
std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

RecurrentModelShape ChineseSmallShape() { return {512, 256, 1268}; }
RecurrentModelShape ChineseLargeShape() { return {768, 256, 1268}; }
RecurrentModelShape KoreanShape() { return {512, 512, 47}; }

// Tensors 0 and 1 belong to layer 1, 2 to 13 to layers 2 to 4, 14 to 17 to layer 5, and 18 to 20
// are its scale, shift and the output projection. The factor 3 covers a GRU's update gate, reset
// gate and candidate state.
std::vector<std::size_t> RecurrentTensorSizes(const RecurrentModelShape &shape)
{
    const std::size_t h = shape.hidden, g = shape.gruWidth, c = shape.classes;
    std::vector<std::size_t> sizes;
    sizes.push_back(3 * h * 320);   // layer 1 input weights
    sizes.push_back(3 * h * h);     // layer 1 recurrent weights
    for (int layer = 2; layer <= 4; ++layer) {
        sizes.push_back(h);         // scale
        sizes.push_back(h);         // shift
        sizes.push_back(3 * h * h); // input weights
        sizes.push_back(3 * h * h); // recurrent weights
    }
    sizes.push_back(3 * g * h);     // layer 5 forward input weights
    sizes.push_back(3 * g * g);     // layer 5 forward recurrent weights
    sizes.push_back(3 * g * h);     // layer 5 backward input projection
    sizes.push_back(3 * g * g);     // layer 5 backward recurrent weights
    sizes.push_back(g);             // scale after layer 5
    sizes.push_back(g);             // shift after layer 5
    sizes.push_back(c * g);         // output projection
    return sizes;
}

std::vector<std::size_t> TdnnTensorSizes(int inputDim, int outputs)
{
    const std::size_t hidden = 625;
    std::vector<std::size_t> inputs = {3 * static_cast<std::size_t>(inputDim), 3 * hidden, hidden,
                                       3 * hidden, hidden, 3 * hidden, 3 * hidden, 3 * hidden,
                                       3 * hidden, hidden, hidden};
    std::vector<std::size_t> sizes;
    for (std::size_t layer = 0; layer < inputs.size(); ++layer) {
        // The weights of layer n are tensor 2n and its biases tensor 2n + 1. With 13 inputs, layer
        // 0 has 625 * 39 = 24375 weights. Layer 10 is the last, so its width is the class count.
        const std::size_t out = layer == 10 ? static_cast<std::size_t>(outputs) : hidden;
        sizes.push_back(out * inputs[layer]);
        sizes.push_back(out);
    }
    return sizes;
}

std::uint16_t HalfBitsFor(float value)
{
    const std::uint32_t bits = FloatBits(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
    // 112 is the difference between the two exponent biases, 127 - 15. For 1.0 the float field is
    // 127, which gives 15, and 15 << 10 is 0x3C00.
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 112;
    if (exponent <= 0)
        return sign;
    // Field 31 is an ordinary exponent here, so 65536 becomes 0x7C00. Magnitudes from 131072 up,
    // infinity and NaN all end at 0x7FFF plus the sign.
    if (exponent > 31)
        return static_cast<std::uint16_t>(sign | 0x7FFF);
    return static_cast<std::uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3FF));
}

TensorFill ConstantFill(float value)
{
    return [value](int, std::size_t) { return value; };
}

TensorFill RandomFill(std::uint32_t seed, float scale)
{
    return [seed, scale](int tensor, std::size_t index) {
        // Seed and tensor sit in separate halves of the word, so they cannot cancel each other
        // out. Mixing them before the index goes in keeps neighbouring tensors from sharing
        // shifted sequences.
        const std::uint64_t h = Mix(Mix((static_cast<std::uint64_t>(seed) << 32)
                                        ^ static_cast<std::uint64_t>(tensor)) ^ index);
        // The top 53 bits divided by 2^53 fit a double exactly and give a value in [0, 1), which
        // the next step stretches to the range from -scale to scale.
        const double unit = static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
        float v = static_cast<float>((2.0 * unit - 1.0) * scale);
        // Keep ten mantissa bits and at least 2^-15 in magnitude, so that the
        // value survives a half-precision file unchanged.
        std::uint32_t bits = FloatBits(v) & 0xFFFFE000u;
        if (std::fabs(BitsFloat(bits)) < 3.0517578125e-05f)
            bits = (bits & 0x80000000u) | FloatBits(3.0517578125e-05f);
        return BitsFloat(bits);
    };
}

// The returned function owns both the map and the fallback fill, so it stays valid after the
// caller's copies are gone.
TensorFill DesignedFill(TensorFill fill, std::map<int, std::vector<float>> designed)
{
    return [fill = std::move(fill), designed = std::move(designed)](int tensor, std::size_t index) {
        const auto it = designed.find(tensor);
        if (it != designed.end() && index < it->second.size())
            return it->second[index];
        return fill(tensor, index);
    };
}

bool WriteHalfRecords(const std::string &path, const std::vector<std::int32_t> &counts,
                      const TensorFill &fill, std::string *error)
{
    ByteWriter out(path, error);
    for (std::size_t k = 0; k < counts.size(); ++k) {
        out.Put32(static_cast<std::uint32_t>(counts[k]));
        // A negative count still writes its four header bytes but no values, since the loop does
        // not run.
        for (std::int32_t i = 0; i < counts[k]; ++i)
            out.Put16(HalfBitsFor(fill(static_cast<int>(k), static_cast<std::size_t>(i))));
    }
    return out.Finish();
}

bool WriteRecurrentModel(const std::string &path, const RecurrentModelShape &shape,
                         const TensorFill &fill, std::string *error)
{
    std::vector<std::int32_t> counts;
    for (std::size_t size : RecurrentTensorSizes(shape))
        counts.push_back(static_cast<std::int32_t>(size));
    return WriteHalfRecords(path, counts, fill, error);
}

bool WriteTdnnModel(const std::string &path, int inputDim, int outputs, const TensorFill &fill,
                    std::string *error)
{
    ByteWriter out(path, error);
    const std::vector<std::size_t> sizes = TdnnTensorSizes(inputDim, outputs);
    for (std::size_t k = 0; k < sizes.size(); ++k)
        for (std::size_t i = 0; i < sizes[k]; ++i)
            out.Put32(FloatBits(fill(static_cast<int>(k), i)));
    return out.Finish();
}

bool WriteRawHalfFile(const std::string &path, std::size_t count, const TensorFill &fill,
                      std::string *error)
{
    ByteWriter out(path, error);
    for (std::size_t i = 0; i < count; ++i)
        out.Put16(HalfBitsFor(fill(0, i)));
    return out.Finish();
}

bool WriteRawFloatFile(const std::string &path, std::size_t count, const TensorFill &fill,
                       std::string *error)
{
    ByteWriter out(path, error);
    for (std::size_t i = 0; i < count; ++i)
        out.Put32(FloatBits(fill(0, i)));
    return out.Finish();
}

bool WriteFilledFile(const std::string &path, std::size_t size, unsigned char byte, std::string *error)
{
    ByteWriter out(path, error);
    for (std::size_t i = 0; i < size; ++i)
        out.PutByte(byte);
    return out.Finish();
}

} // namespace recognizer_test
