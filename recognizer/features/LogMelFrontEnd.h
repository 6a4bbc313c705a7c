#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Log-mel front end of the recurrent acoustic models: 40 normalised log mel
// energies per 10 ms frame of 400 samples, stacked eight frames at a time with
// a step of three frames into rows of 320 values.

constexpr int kLogMelBins = 40;
constexpr int kLogMelFftSize = 512;
constexpr int kLogMelFrameLength = 400;
constexpr int kLogMelFrameShift = 160;
constexpr int kStackedFrames = 8;
constexpr int kStackStep = 3;
constexpr int kStackedRowWidth = kLogMelBins * kStackedFrames;

// Triangular mel filters (mel = 2595 log10(1 + f/700)) over the bins of an
// FFT of `fftSize` points: `filters` rows of fftSize/2 + 1 doubles, row-major,
// zero where no filter reaches. A high frequency not above the low one means
// half the sample rate. Bins past fftSize/2 (a high frequency above half the
// rate) are left out.
std::vector<double> ComputeMelFilterBank(
    int filters, int fftSize, int sampleRate, int lowFrequency, int highFrequency);

// |X(k)| for k = 0 ... fftSize/2 of each of `frameCount` frames of `fftSize`
// doubles laid out one after the other.
std::vector<double> ComputeMagnitudeSpectrum(const double* frames, int frameCount, int fftSize);

// Power spectrum of the same shape: each magnitude rounded to single
// precision, squared, rounded again and scaled by 1/fftSize.
std::vector<double> ComputePowerSpectrum(const double* frames, int frameCount, int fftSize);

// Frames held by `sampleCount` samples, and stacked rows made of `frameCount`
// frames.
int LogMelFrameCount(std::size_t sampleCount);
int StackedRowCount(int frameCount);

// Log-mel frame `frame` (samples 160j ... 160j + 399) of the samples received
// so far, normalised as (ln energy - mean) / divisor per filter. `filterBank`
// is ComputeMelFilterBank(40, 512, 16000, 0, 8000); `scratch` is the caller's
// analysis buffer (resized to 512). Empty when the samples do not hold the
// frame.
std::vector<float> ComputeLogMelFrame(const std::int16_t* samples, std::size_t sampleCount, int frame,
    const float* mean, const float* divisor, const std::vector<double>& filterBank,
    std::vector<double>& scratch);

// Stacked row `row`: frames 3s ... 3s + 7 one after the other, oldest first.
// Empty when the frames do not reach that far.
std::vector<float> StackLogMelFrames(const std::vector<std::vector<float>>& frames, int row);

// Per-filter means and divisors of the Chinese and Korean models' features.
extern const float LogMelMeanChinese[kLogMelBins];
extern const float LogMelStdChinese[kLogMelBins];
extern const float LogMelMeanKorean[kLogMelBins];
extern const float LogMelStdKorean[kLogMelBins];
