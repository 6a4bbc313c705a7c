/*
 * Computes MFCC rows from raw samples. The constructor corrects the options and then builds the
 * window, DCT, lifter, FFT and mel filters from them. ComputeFeatures checks the audio length and
 * takes each frame through PrepareFrame, which works in the time domain, and ComputeFrame, which
 * goes from power spectrum to log mel energies to liftered cepstra. The tables stay fixed after
 * construction; the dither generator is reseeded for each frame.
 */
#include "features/FeatureExtractor.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>

namespace {

const double kPi = 3.14159265358979323846;

double MelScale(double frequency)
{
    return 1127.0 * std::log(1.0 + frequency / 700.0);
}

} // namespace

FeatureExtractor MfccExtractor13(23, 13, 16000.0, 10.0, 25.0);
FeatureExtractor MfccExtractor40(40, 40, 16000.0, 10.0, 25.0);

FeatureExtractor::FeatureExtractor(
    int melBins, int cepstra, double sampleRate, double frameShiftMs, double frameLengthMs)
    : m_sampleRate(sampleRate)
    , m_frameShiftMs(frameShiftMs)
    , m_frameLengthMs(frameLengthMs)
    , m_cepstra(static_cast<std::uint32_t>(std::max(cepstra, 0)))
    , m_melBins(static_cast<std::uint32_t>(std::max(melBins, 0)))
    , m_highFrequency(sampleRate * 0.5)
    , m_seedSource([] { return static_cast<std::uint32_t>(std::time(nullptr)); })
{
    // Must come before the tables: it may change the mel bin count, the low frequency and the
    // frame length that their sizes and values derive from.
    CheckOptions();

    // At 16 kHz, 25 ms gives 400 samples and 10 ms gives 160; fractions of a sample are cut off.
    m_frameLength = static_cast<std::int32_t>(m_sampleRate * 0.001 * m_frameLengthMs);
    m_frameShift = static_cast<std::int32_t>(m_sampleRate * 0.001 * m_frameShiftMs);

    const int length = m_frameLength;
    m_window.resize(length);
    for (int i = 0; i < length; ++i) {
        // A Hann window raised to 0.85: 0 at both ends of the frame and close to 1 in the middle.
        const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (length - 1));
        m_window[i] = std::pow(hann, 0.85);
    }

    const std::uint32_t bins = m_melBins;
    // Orthonormal DCT-II matrix, one row per coefficient and one column per mel bin. Row 0 is
    // constant and needs its own scale, sqrt(1/bins) instead of sqrt(2/bins).
    m_dct.assign(static_cast<std::size_t>(bins) * bins, 0.0);
    const double first = static_cast<float>(std::sqrt(1.0 / bins));
    const double others = static_cast<float>(std::sqrt(2.0 / bins));
    for (std::uint32_t j = 0; j < bins; ++j)
        m_dct[j] = first;
    for (std::uint32_t k = 1; k < bins; ++k)
        for (std::uint32_t j = 0; j < bins; ++j)
            m_dct[k * bins + j] = others * std::cos(kPi / bins * (j + 0.5) * k);

    m_lifter.resize(m_cepstra);
    // With a lifter of 22 the factor is 1 at i = 0, 12 at i = 11 and 1 again at i = 22; beyond
    // that the sine turns negative, giving -10 at i = 33.
    for (std::uint32_t i = 0; i < m_cepstra; ++i)
        m_lifter[i] = 1.0 + 0.5 * m_cepstralLifter * std::sin(kPi * i / m_cepstralLifter);

    // The next power of two that holds a frame: 400 samples are padded to 512.
    m_paddedLength = 1;
    while (m_paddedLength < m_frameLength)
        m_paddedLength *= 2;
    m_fftBins = m_paddedLength / 2;
    m_fft = std::make_unique<RealFft>(std::max(m_paddedLength, 2));

    const double melLow = MelScale(m_lowFrequency);
    // The filters are triangles evenly spaced in mel, each one's centre being the next one's left
    // edge, so 23 filters divide the range into 24 steps.
    const double delta = (MelScale(m_highFrequency) - melLow) / (bins + 1);
    m_melFirstBin.assign(bins, 0);
    m_melWeights.assign(bins, {});
    for (std::uint32_t b = 0; b < bins; ++b) {
        const double left = melLow + b * delta;
        const double centre = left + delta;
        const double right = centre + delta;
        bool started = false;
        for (int k = 0; k < m_fftBins; ++k) {
            const double v = MelScale(k * m_sampleRate / m_paddedLength);
            // Both edges are excluded, since the weight there would be 0. Mel rises with
            // frequency, so the bins that pass are consecutive, and the first index plus a list of
            // weights describes a filter.
            if (!(left < v && v < right))
                continue;
            if (!started) {
                m_melFirstBin[b] = k;
                started = true;
            }
            m_melWeights[b].push_back(v <= centre ? (v - left) / delta : (right - v) / delta);
        }
    }
}

// Too few mel bins, a low frequency at or above the upper limit and a too short frame are
// corrected; a low sample rate only brings a warning.
bool FeatureExtractor::CheckOptions()
{
    if (m_melBins < 3) {
        std::cerr << "must have at least 3 mel_bins" << std::endl;
        std::cerr << "applying modification: num_mel_bin = 3" << std::endl;
        m_melBins = 3;
    }
    if (m_lowFrequency >= m_highFrequency) {
        std::cerr << "bad values: low-freq is lower than nyquist" << std::endl;
        std::cerr << "low-freq " << m_lowFrequency << " vs nyquist " << m_highFrequency << std::endl;
        std::cerr << "applying modification: low_freq_ = 0" << std::endl;
        std::cerr << "please check whether the freq of audio is appropirate or use lower low-freq"
                  << std::endl;
        m_lowFrequency = 0.0;
    }
    if (m_sampleRate < 4000.0)
        std::cerr << "the frequence of audio is too low, please do resampling or use higher freq audios"
                  << std::endl;
    if (m_frameLengthMs < 5.0) {
        std::cerr << "window is too narrow : " << m_frameLengthMs << std::endl;
        std::cerr << "applying modification : frame_length_ms = 25" << std::endl;
        std::cerr << "please widen the window, 25ms is recommended" << std::endl;
        m_frameLengthMs = 25.0;
    }
    return true;
}

void FeatureExtractor::SetDitherSeedSource(std::function<std::uint32_t()> source)
{
    m_seedSource = std::move(source);
}

bool FeatureExtractor::ComputeFeatures(
    const std::vector<double>& samples, int frameCount, int rowWidth, std::vector<std::vector<double>>& rows)
{
    if (frameCount <= 0) {
        std::cerr << "audio too short, less than 1 frame can be sampled" << std::endl;
        return false;
    }
    // Last frame's start plus one frame length: at 160 and 400, 98 frames need 15920 samples and
    // fit in 16000, while 99 need 16080 and are refused. Using double avoids integer overflow for
    // large counts.
    const double needed = static_cast<double>(frameCount - 1) * m_frameShift + m_frameLength;
    if (needed > static_cast<double>(samples.size())) {
        std::cerr << "audio too short for " << frameCount << " frames: " << samples.size() << " samples"
                  << std::endl;
        return false;
    }
    rows.resize(frameCount);
    std::vector<double> frame, power, mel;
    for (int i = 0; i < frameCount; ++i) {
        rows[i].resize(std::max(rowWidth, 0));
        PrepareFrame(samples, i, frame);
        ComputeFrame(frame, power, mel, rows[i]);
    }
    return true;
}

void FeatureExtractor::PrepareFrame(
    const std::vector<double>& samples, int frame, std::vector<double>& frameBuffer)
{
    const int length = m_frameLength;
    const std::size_t start = static_cast<std::size_t>(frame) * m_frameShift;
    frameBuffer.assign(m_paddedLength, 0.0);
    for (int i = 0; i < length && start + i < samples.size(); ++i)
        frameBuffer[i] = samples[start + i];

    // Seeding per frame makes a frame's noise depend only on its seed; with the default clock
    // source, frames prepared within the same second get the same noise.
    m_dither.Seed(m_seedSource());
    for (int i = 0; i < length; ++i)
        frameBuffer[i] += m_dither.NextGaussian();

    // The mean is summed in single precision although the samples are doubles; changing the type
    // would slightly alter the features.
    float sum = 0.0f;
    for (int i = 0; i < length; ++i)
        sum += static_cast<float>(frameBuffer[i]);
    const float mean = sum / static_cast<float>(length);
    for (int i = 0; i < length; ++i)
        frameBuffer[i] -= mean;

    // Runs backwards so that each sample subtracts its predecessor's original value; going
    // forwards would use one already filtered.
    for (int j = length - 1; j > 0; --j)
        frameBuffer[j] -= m_preemphasis * frameBuffer[j - 1];
    // Sample 0 has no predecessor and stands in for it, which leaves 0.03 of its value.
    frameBuffer[0] -= m_preemphasis * frameBuffer[0];

    for (int i = 0; i < length; ++i)
        frameBuffer[i] *= m_window[i];
}

void FeatureExtractor::ComputeFrame(const std::vector<double>& frameBuffer, std::vector<double>& power,
    std::vector<double>& mel, std::vector<double>& row) const
{
    std::vector<double> packed(m_paddedLength);
    m_fft->Compute(frameBuffer.data(), packed.data());
    PackedPowerSpectrum(packed, power);
    LogMelEnergies(power, mel);

    std::fill(row.begin(), row.end(), 0.0);
    // The DCT has one row per mel bin: cepstra beyond the mel bins stay 0.
    const std::size_t count = std::min<std::size_t>({row.size(), m_cepstra, m_melBins});
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0.0;
        for (std::uint32_t j = 0; j < m_melBins; ++j)
            sum += mel[j] * m_dct[i * m_melBins + j];
        row[i] = sum * m_lifter[i];
    }
}

void FeatureExtractor::PackedPowerSpectrum(
    const std::vector<double>& packed, std::vector<double>& power) const
{
    const int half = m_paddedLength / 2;
    power.resize(half + 1);
    // The packed layout keeps the two purely real terms, zero frequency and Nyquist, in the first
    // two places, then real and imaginary pairs: 512 values give 257 powers, with power[1] from
    // places 2 and 3.
    power[0] = packed[0] * packed[0];
    power[half] = packed[1] * packed[1];
    for (int k = 1; k < half; ++k)
        power[k] = packed[2 * k] * packed[2 * k] + packed[2 * k + 1] * packed[2 * k + 1];
}

void FeatureExtractor::LogMelEnergies(const std::vector<double>& power, std::vector<double>& mel) const
{
    // The floor keeps the logarithm finite for a silent band or a filter without bins: such an
    // energy becomes about -36.04.
    const double floor = 2.220446049250313e-16;
    mel.resize(m_melBins);
    for (std::uint32_t b = 0; b < m_melBins; ++b) {
        double sum = 0.0;
        const std::vector<double>& weights = m_melWeights[b];
        for (std::size_t w = 0; w < weights.size(); ++w) {
            const std::size_t bin = static_cast<std::size_t>(m_melFirstBin[b]) + w;
            if (bin >= power.size())
                break;
            sum += weights[w] * power[bin];
        }
        mel[b] = std::log(std::max(sum, floor));
    }
}
