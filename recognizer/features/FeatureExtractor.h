#pragma once

#include "features/DitherGenerator.h"
#include "features/RealFft.h"

#include <cstdint>
#include <functional>
#include <vector>

// MFCC front end of the time-delay acoustic models: mel-frequency cepstra of
// dithered, mean-removed, pre-emphasised, windowed frames. Everything that
// depends only on the options is computed in the constructor; a computation
// touches only the buffers its caller passes (and the dither generator).
class FeatureExtractor
{
public:
    FeatureExtractor(int melBins, int cepstra, double sampleRate, double frameShiftMs, double frameLengthMs);
    FeatureExtractor(const FeatureExtractor&) = delete;
    FeatureExtractor& operator=(const FeatureExtractor&) = delete;

    // Corrects invalid options in place, telling standard error what it did.
    // Always true.
    bool CheckOptions();

    // Rows of cepstra for `frameCount` frames of `samples` (16-bit values as
    // doubles, unscaled); row i holds the frame that starts at sample
    // i * frame shift and gets `rowWidth` values (the number of cepstra).
    // False, with the output untouched, when there is no frame or when the
    // samples end before the last frame does.
    bool ComputeFeatures(const std::vector<double>& samples, int frameCount, int rowWidth,
        std::vector<std::vector<double>>& rows);

    // The frame of index `frame`, dithered, mean-removed, pre-emphasised and
    // windowed, zero-padded to the padded length.
    void PrepareFrame(const std::vector<double>& samples, int frame, std::vector<double>& frameBuffer);

    // One row of cepstra (rowWidth values, of which the first min(rowWidth,
    // cepstra) are computed) from a prepared frame.
    void ComputeFrame(const std::vector<double>& frameBuffer, std::vector<double>& power,
        std::vector<double>& mel, std::vector<double>& row) const;

    // N/2 + 1 power values of a packed FFT output of N values.
    void PackedPowerSpectrum(const std::vector<double>& packed, std::vector<double>& power) const;

    // Natural logarithms of the mel bank energies of a power spectrum.
    void LogMelEnergies(const std::vector<double>& power, std::vector<double>& mel) const;

    // Where the dither seed of each frame comes from: the current time in
    // seconds unless a test fixes it.
    void SetDitherSeedSource(std::function<std::uint32_t()> source);

    int FrameLength() const { return m_frameLength; }
    int FrameShift() const { return m_frameShift; }
    int PaddedLength() const { return m_paddedLength; }
    int CepstrumCount() const { return static_cast<int>(m_cepstra); }
    int MelBinCount() const { return static_cast<int>(m_melBins); }
    double LowFrequency() const { return m_lowFrequency; }
    double FrameLengthMs() const { return m_frameLengthMs; }
    const std::vector<double>& Window() const { return m_window; }
    const std::vector<double>& Dct() const { return m_dct; }
    const std::vector<double>& Lifter() const { return m_lifter; }
    const std::vector<int>& MelFirstBin() const { return m_melFirstBin; }
    const std::vector<std::vector<double>>& MelWeights() const { return m_melWeights; }

private:
    double m_sampleRate;
    double m_frameShiftMs;
    double m_frameLengthMs;
    double m_lowFrequency = 20.0;
    std::int32_t m_frameLength = 0;
    std::int32_t m_frameShift = 0;
    std::int32_t m_paddedLength = 0;
    std::uint32_t m_cepstra;
    std::uint32_t m_melBins;
    std::int32_t m_fftBins = 0;
    std::vector<double> m_window;
    std::vector<double> m_dct;
    std::vector<double> m_lifter;
    std::vector<int> m_melFirstBin;
    std::vector<std::vector<double>> m_melWeights;
    std::unique_ptr<RealFft> m_fft;
    double m_preemphasis = 0.97;
    double m_cepstralLifter = 22.0;
    double m_highFrequency;
    DitherGenerator m_dither;
    std::function<std::uint32_t()> m_seedSource;
};

// The two process-wide extractors: 23 mel bins and 13 cepstra (English), 40
// and 40 (Japanese); 16 kHz, 10 ms shift, 25 ms frames.
extern FeatureExtractor MfccExtractor13;
extern FeatureExtractor MfccExtractor40;
