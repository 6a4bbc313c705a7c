#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <vector>

namespace ZRASR {

// Converts captured PCM of any linear format (8, 16 or 32 bits, integer or
// float, any channel count and rate) into the stream format: channels are
// averaged and the rate is changed with a windowed-sinc low-pass resampler,
// so nothing above the new Nyquist frequency folds back. Keeps partial frames
// and the filter history between calls, so a stream may arrive in blocks of
// any size. Data already in the stream format passes unchanged.
class AudioStreamConverter
{
public:
    explicit AudioStreamConverter(const QAudioFormat& input);

    bool IsPassThrough() const { return passThrough; }
    bool IsSupported() const { return supported; }
    QByteArray Convert(const QByteArray& block);

private:
    float Sample(const char* p) const;
    void BuildKernel();
    float Kernel(double distance) const;

    QAudioFormat format;
    bool passThrough = false;
    bool supported = false;
    int bytesPerSample = 0;
    int frameBytes = 0;
    QByteArray partialFrame;

    // Resampler state: mono input samples not yet fully used, and the
    // position of the next output sample in input samples from history[0].
    double step = 1.0;
    double cutoff = 1.0;
    int halfWidth = 0;
    std::vector<float> history;
    double position = 0.0;
    std::vector<float> kernelTable;
};

} // namespace ZRASR
