/*
 * Decodes PCM frames to mono floats, then computes each output sample as a weighted sum of the
 * input samples around it. The constructor decides between pass-through, unsupported and
 * resampling, and builds the kernel table for the last case only. Convert appends to history,
 * produces every output sample whose whole neighbourhood has arrived, and trims what is used up.
 * The position is relative to history[0], so trimming must shift both together. Calls must follow
 * stream order.
 */
#include "AudioStreamConverter.h"

#include "AudioStreamFormat.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZRASR {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Zero crossings of the sinc on each side of the output sample, at the
// filter's cut-off; more gives a steeper edge.
constexpr int kZeroCrossings = 16;
// Pass band as a fraction of the lower of the two Nyquist frequencies.
constexpr double kPassBand = 0.92;
// Kernel table resolution: entries per input sample.
constexpr int kTableResolution = 512;

double Sinc(double x)
{
    return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

// Blackman window over [-1, 1].
double Window(double x)
{
    // Zero at both ends and 0.42 + 0.5 + 0.08 = 1 in the middle, so the cut-off sinc fades out
    // without a jump.
    if (x <= -1.0 || x >= 1.0)
        return 0.0;
    const double t = kPi * (x + 1.0);
    return 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t);
}

} // namespace

AudioStreamConverter::AudioStreamConverter(const QAudioFormat& input)
    : format(input)
{
    passThrough = IsAudioStreamFormat(input);
    const int size = input.sampleSize();
    const QAudioFormat::SampleType type = input.sampleType();
    supported = input.sampleRate() > 0 && input.channelCount() > 0
        && ((type == QAudioFormat::SignedInt && (size == 8 || size == 16 || size == 32))
            || (type == QAudioFormat::UnSignedInt && (size == 8 || size == 16 || size == 32))
            || (type == QAudioFormat::Float && size == 32));
    // frameBytes stays 0 on this path, so Convert has to test both flags before it divides by it.
    if (passThrough || !supported)
        return;

    bytesPerSample = size / 8;
    frameBytes = bytesPerSample * input.channelCount();
    step = double(input.sampleRate()) / kStreamSampleRate;
    // The lower rate sets the limit. From 48000 Hz, step is 3, cutoff 0.92 / 3 = 0.307 and
    // halfWidth 53; from 8000 Hz, step is 0.5, cutoff 0.92 and halfWidth 18.
    cutoff = kPassBand * std::min(1.0, 1.0 / step);
    halfWidth = int(std::ceil(kZeroCrossings / cutoff));
    BuildKernel();
    // Start with silence before the first sample, so the first output
    // sample lines up with the first input sample.
    history.assign(size_t(halfWidth), 0.0f);
    position = halfWidth;
}

// The kernel is symmetric, so only distances from 0 up are stored. The factor cutoff keeps the
// gain near 1, and the two extra entries give the last distance a right-hand neighbour to
// interpolate with.
void AudioStreamConverter::BuildKernel()
{
    const int entries = halfWidth * kTableResolution + 2;
    kernelTable.resize(size_t(entries));
    for (int i = 0; i < entries; ++i) {
        const double d = double(i) / kTableResolution;
        kernelTable[size_t(i)] = float(cutoff * Sinc(cutoff * d) * Window(d / halfWidth));
    }
}

float AudioStreamConverter::Kernel(double distance) const
{
    const double x = std::abs(distance) * kTableResolution;
    const size_t i = size_t(x);
    if (i + 1 >= kernelTable.size())
        return 0.0f;
    // Linear interpolation: distance 1.001 gives x = 512.512, so entry 512 moves 0.512 of the way
    // to entry 513.
    const float frac = float(x - double(i));
    return kernelTable[i] + (kernelTable[i + 1] - kernelTable[i]) * frac;
}

float AudioStreamConverter::Sample(const char* p) const
{
    const bool little = format.byteOrder() == QAudioFormat::LittleEndian;
    switch (format.sampleType()) {
    case QAudioFormat::Float: {
        // The bytes are put in host order as an integer first, and only then reinterpreted as a
        // float.
        const quint32 bits = little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
        float v;
        memcpy(&v, &bits, sizeof v);
        return v;
    }
    case QAudioFormat::SignedInt:
        switch (bytesPerSample) {
        case 1: return float(qint8(*p)) / 128.0f;
        case 2: return float(little ? qFromLittleEndian<qint16>(p) : qFromBigEndian<qint16>(p)) / 32768.0f;
        default: return float(little ? qFromLittleEndian<qint32>(p) : qFromBigEndian<qint32>(p)) / 2147483648.0f;
        }
    default:
        switch (bytesPerSample) {
        // Unsigned samples have silence at mid-range: 128 gives 0 and 192 gives 0.5.
        case 1: return (float(quint8(*p)) - 128.0f) / 128.0f;
        case 2: return (float(little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p)) - 32768.0f) / 32768.0f;
        // The offset is subtracted in double, because a float cannot hold all 32 bits.
        default: return float(double(little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p)) - 2147483648.0) / 2147483648.0f;
        }
    }
}

QByteArray AudioStreamConverter::Convert(const QByteArray& block)
{
    if (passThrough)
        return block;
    if (!supported)
        return {};

    // Whole frames only; a split frame waits for the next block.
    QByteArray data = partialFrame + block;
    // With 4-byte frames, 10 bytes give 2 frames and leave 2 bytes for the next call.
    const int frames = data.size() / frameBytes;
    partialFrame = data.mid(frames * frameBytes);

    const int channels = format.channelCount();
    history.reserve(history.size() + size_t(frames));
    const char* p = data.constData();
    for (int f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c, p += bytesPerSample)
            sum += Sample(p);
        history.push_back(sum / float(channels));
    }

    QByteArray out;
    out.reserve(int(double(frames) / step) * 2 + 4);
    const double available = double(history.size());
    // An output sample waits until the filter's right side is filled, which also keeps the index k
    // inside history. With halfWidth 53 and step 3, a first block of 480 frames makes 533 entries
    // and yields 143 samples, not 160; the rest follow with later blocks.
    while (position + halfWidth < available) {
        const int centre = int(std::floor(position));
        double acc = 0.0;
        for (int k = centre - halfWidth + 1; k <= centre + halfWidth; ++k)
            acc += double(history[size_t(k)]) * Kernel(position - k);
        // The upper limit is just below 1, since 1.0 would scale to 32768 and overflow qint16.
        const double scaled = std::round(std::clamp(acc, -1.0, 32767.0 / 32768.0) * 32768.0);
        char bytes[2];
        qToLittleEndian(qint16(scaled), bytes);
        out.append(bytes, 2);
        position += step;
    }

    // Drop the samples no later output sample can reach.
    const int keepFrom = std::max(0, int(std::floor(position)) - halfWidth + 1);
    if (keepFrom > 0) {
        history.erase(history.begin(), history.begin() + std::min<size_t>(size_t(keepFrom), history.size()));
        // In the same example position has reached 482, so 430 entries go and position becomes 52,
        // whose filter starts exactly at history[0].
        position -= keepFrom;
    }
    return out;
}

} // namespace ZRASR
