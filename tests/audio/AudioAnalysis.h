#pragma once

// Small signal helpers for the audio tests: tones in, frequency and level out.

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <vector>

namespace AudioAnalysis {

constexpr double kPi = 3.14159265358979323846;

inline std::vector<double> Samples(const QByteArray& s16le)
{
    std::vector<double> out(size_t(s16le.size() / 2));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<qint16>(s16le.constData() + 2 * i) / 32768.0;
    return out;
}

inline double Rms(const std::vector<double>& x, size_t from = 0, size_t count = size_t(-1))
{
    const size_t end = std::min(x.size(), count == size_t(-1) ? x.size() : from + count);
    if (end <= from)
        return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < end; ++i)
        sum += x[i] * x[i];
    return std::sqrt(sum / double(end - from));
}

// Power of one frequency (Goertzel), normalised by the window length.
inline double PowerAt(const std::vector<double>& x, size_t from, size_t count, double frequency, double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * kPi * frequency / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < from + count; ++i) {
        const double s0 = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / double(count * count);
}

// The strongest frequency between lo and hi in steps of `step` Hz.
inline double DominantFrequency(const std::vector<double>& x, size_t from, size_t count, double rate,
                                double lo, double hi, double step)
{
    double best = lo, bestPower = -1.0;
    for (double f = lo; f <= hi; f += step) {
        const double p = PowerAt(x, from, count, f, rate);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

// The window of `count` samples with the most energy, searched in steps.
inline size_t LoudestWindow(const std::vector<double>& x, size_t count)
{
    size_t best = 0;
    double bestRms = -1.0;
    for (size_t from = 0; from + count <= x.size(); from += count / 4) {
        const double r = Rms(x, from, count);
        if (r > bestRms) {
            bestRms = r;
            best = from;
        }
    }
    return best;
}

// Interleaved 16-bit little-endian tone, the same on every channel.
inline QByteArray ToneS16(double frequency, int rate, int channels, int frames, double amplitude = 0.5,
                          long long startFrame = 0)
{
    QByteArray out(frames * channels * 2, Qt::Uninitialized);
    char* p = out.data();
    for (int i = 0; i < frames; ++i) {
        const auto v = qint16(std::lround(amplitude * 32767.0
                                          * std::sin(2.0 * kPi * frequency * double(startFrame + i) / rate)));
        for (int c = 0; c < channels; ++c, p += 2)
            qToLittleEndian(v, p);
    }
    return out;
}

} // namespace AudioAnalysis
