/*
 * Turns 16-bit samples into normalised log mel features for the acoustic models.
 * ComputeLogMelFrame filters one stretch of samples, passes it through ComputePowerSpectrum, which
 * builds on ComputeMagnitudeSpectrum, and weights the result with a bank that the caller has built
 * beforehand with ComputeMelFilterBank. The caller collects the frames and joins overlapping
 * groups of them with StackLogMelFrames; the two count functions tell how many frames and rows are
 * available. Nothing is kept between calls except what the caller holds.
 */
#include "features/LogMelFrontEnd.h"

#include <kissfft/kissfft.hh>

#include <cmath>
#include <cstring>

namespace {

// Inverse of MelToHz. For example 8000 Hz gives 2595 * log10(12.43), about 2840 mel.
double HzToMel(double hz)
{
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}

double MelToHz(double mel)
{
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

// An energy of exactly 0 is floored to this value before its logarithm.
float ZeroEnergyFloor()
{
    // Copying the bits gives exactly this float, with no decimal rounding, and memcpy keeps clear
    // of the aliasing rules a pointer cast would break.
    const std::uint32_t bits = 0x258001AEu;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

// The shipped models' statistics give the end values of each table; the
// values between are a linear run from the second to the next-to-last value
// and are to be replaced by a model's own statistics when it ships them.
const float LogMelMeanChinese[kLogMelBins] = {5.23042f, 6.17508f, 6.24217f, 6.30926f, 6.37635f, 6.44345f,
    6.51054f, 6.57763f, 6.64472f, 6.71181f, 6.77890f, 6.84599f, 6.91308f, 6.98018f, 7.04727f, 7.11436f,
    7.18145f, 7.24854f, 7.31563f, 7.38272f, 7.44982f, 7.51691f, 7.58400f, 7.65109f, 7.71818f, 7.78527f,
    7.85236f, 7.91946f, 7.98655f, 8.05364f, 8.12073f, 8.18782f, 8.25491f, 8.32200f, 8.38909f, 8.45619f,
    8.52328f, 8.59037f, 8.65746f, 8.02017f};
// ComputeLogMelFrame divides by these entries, so none may be 0. Entry f belongs to filter f of
// the bank.
const float LogMelStdChinese[kLogMelBins] = {6.18612f, 6.06173f, 6.06107f, 6.06041f, 6.05974f, 6.05908f,
    6.05842f, 6.05776f, 6.05710f, 6.05643f, 6.05577f, 6.05511f, 6.05445f, 6.05379f, 6.05313f, 6.05246f,
    6.05180f, 6.05114f, 6.05048f, 6.04982f, 6.04915f, 6.04849f, 6.04783f, 6.04717f, 6.04651f, 6.04584f,
    6.04518f, 6.04452f, 6.04386f, 6.04320f, 6.04254f, 6.04187f, 6.04121f, 6.04055f, 6.03989f, 6.03923f,
    6.03856f, 6.03790f, 6.03724f, 5.92408f};
const float LogMelMeanKorean[kLogMelBins] = {6.85097f, 7.94827f, 8.00358f, 8.05889f, 8.11420f, 8.16951f,
    8.22482f, 8.28013f, 8.33544f, 8.39075f, 8.44606f, 8.50137f, 8.55668f, 8.61199f, 8.66730f, 8.72261f,
    8.77792f, 8.83323f, 8.88854f, 8.94385f, 8.99915f, 9.05446f, 9.10977f, 9.16508f, 9.22039f, 9.27570f,
    9.33101f, 9.38632f, 9.44163f, 9.49694f, 9.55225f, 9.60756f, 9.66287f, 9.71818f, 9.77349f, 9.82880f,
    9.88411f, 9.93942f, 9.99473f, 9.74450f};
const float LogMelStdKorean[kLogMelBins] = {4.06594f, 4.01116f, 3.98903f, 3.96690f, 3.94477f, 3.92264f,
    3.90051f, 3.87838f, 3.85625f, 3.83412f, 3.81199f, 3.78986f, 3.76773f, 3.74560f, 3.72347f, 3.70134f,
    3.67921f, 3.65708f, 3.63495f, 3.61282f, 3.59070f, 3.56857f, 3.54644f, 3.52431f, 3.50218f, 3.48005f,
    3.45792f, 3.43579f, 3.41366f, 3.39153f, 3.36940f, 3.34727f, 3.32514f, 3.30301f, 3.28088f, 3.25875f,
    3.23662f, 3.21449f, 3.19236f, 3.15347f};

std::vector<double> ComputeMelFilterBank(
    int filters, int fftSize, int sampleRate, int lowFrequency, int highFrequency)
{
    const int columns = fftSize / 2 + 1;
    std::vector<double> bank(static_cast<std::size_t>(filters > 0 ? filters : 0) * columns, 0.0);
    if (filters <= 0 || fftSize <= 0 || sampleRate <= 0)
        return bank;
    const double upper = highFrequency > lowFrequency ? highFrequency : sampleRate / 2.0;
    const double melLow = HzToMel(lowFrequency);
    // The filters share filters + 2 edge points evenly spaced in mel, hence filters + 1 gaps. With
    // 40 filters over 0 to 8000 Hz a gap is 2840 / 41, about 69.3 mel.
    const double spacing = (HzToMel(upper) - melLow) / (filters + 1);
    std::vector<long> points(filters + 2);
    // Edges are rounded down to whole bins. With 512 points at 16000 Hz the first ones are 0, 1, 2
    // and 4, and the last is floor(513 * 8000 / 16000) = 256.
    for (int p = 0; p < filters + 2; ++p)
        points[p] = static_cast<long>(std::floor((fftSize + 1) * MelToHz(melLow + p * spacing) / sampleRate));

    for (int i = 0; i < filters; ++i) {
        const long left = points[i], centre = points[i + 1], right = points[i + 2];
        double* row = bank.data() + static_cast<std::size_t>(i) * columns;
        // The slope rises from 0 at the left edge. When two edges fall on the same bin the loop
        // does not run, so the division by centre - left never sees 0.
        for (long k = left; k < centre; ++k)
            if (k >= 0 && k < columns)
                row[k] = static_cast<double>(k - left) / (centre - left);
        // The centre bin belongs to this loop and gets weight 1. Edges 1, 2 and 4 give bin 2 the
        // weight 1 and bin 3 the weight 0.5.
        for (long k = centre; k < right; ++k)
            if (k >= 0 && k < columns)
                row[k] = static_cast<double>(right - k) / (right - centre);
    }
    return bank;
}

std::vector<double> ComputeMagnitudeSpectrum(const double* frames, int frameCount, int fftSize)
{
    const int columns = fftSize / 2 + 1;
    std::vector<double> magnitude(static_cast<std::size_t>(frameCount) * columns);
    // A real frame of N values is transformed as N/2 complex ones, so fftSize must be even. One
    // plan serves the whole call.
    const kissfft<double> fft(static_cast<std::size_t>(fftSize / 2), false);
    std::vector<std::complex<double>> bins(fftSize / 2);
    for (int f = 0; f < frameCount; ++f) {
        fft.transform_real(frames + static_cast<std::size_t>(f) * fftSize, bins.data());
        double* out = magnitude.data() + static_cast<std::size_t>(f) * columns;
        // Bin 0 carries X(0) in its real and X(N/2) in its imaginary part.
        out[0] = std::fabs(bins[0].real());
        out[columns - 1] = std::fabs(bins[0].imag());
        // The last column is left out because it is already set and bins has no element at that
        // index: 512 points give 257 columns but 256 bins.
        for (int k = 1; k < columns - 1; ++k)
            out[k] = std::sqrt(bins[k].real() * bins[k].real() + bins[k].imag() * bins[k].imag());
    }
    return magnitude;
}

std::vector<double> ComputePowerSpectrum(const double* frames, int frameCount, int fftSize)
{
    std::vector<double> power = ComputeMagnitudeSpectrum(frames, frameCount, fftSize);
    const double scale = 1.0 / fftSize;
    for (double& value : power) {
        const float magnitude = static_cast<float>(value);
        // The product of two floats is exact in double, so the cast is the only rounding of the
        // square.
        const float squared = static_cast<float>(static_cast<double>(magnitude) * magnitude);
        value = squared * scale;
    }
    return power;
}

int LogMelFrameCount(std::size_t sampleCount)
{
    // Tested before the subtraction below, which is unsigned and would wrap on a shorter input.
    if (sampleCount < static_cast<std::size_t>(kLogMelFrameLength))
        return 0;
    // Only complete frames count: 400 to 559 samples give 1 frame, 560 give 2 and 16000 give 98.
    return static_cast<int>((sampleCount - kLogMelFrameLength) / kLogMelFrameShift + 1);
}

int StackedRowCount(int frameCount)
{
    if (frameCount < kStackedFrames)
        return 0;
    // 8 to 10 frames give 1 row, 11 give 2 and 98 give 31.
    return (frameCount - kStackedFrames) / kStackStep + 1;
}

std::vector<float> ComputeLogMelFrame(const std::int16_t* samples, std::size_t sampleCount, int frame,
    const float* mean, const float* divisor, const std::vector<double>& filterBank,
    std::vector<double>& scratch)
{
    const int columns = kLogMelFftSize / 2 + 1;
    // A filter bank that is too small is answered like a missing frame, with an empty result, so
    // the weights read below stay inside it.
    if (frame < 0 || frame >= LogMelFrameCount(sampleCount)
        || filterBank.size() < static_cast<std::size_t>(kLogMelBins) * columns)
        return {};

    const std::size_t start = static_cast<std::size_t>(frame) * kLogMelFrameShift;
    // Clears what an earlier call left and pads the 400 samples with 112 zeros up to the FFT size.
    scratch.assign(kLogMelFftSize, 0.0);
    // The filter starts from the sample before the frame, so a sample shared by overlapping frames
    // gets the same value in each. The very first sample has no predecessor and passes unchanged.
    double previous = start > 0 ? samples[start - 1] : 0.0;
    for (int k = 0; k < kLogMelFrameLength; ++k) {
        const double current = samples[start + k];
        scratch[k] = current - 0.97 * previous;
        previous = current;
    }

    const std::vector<double> power = ComputePowerSpectrum(scratch.data(), 1, kLogMelFftSize);
    std::vector<float> out(kLogMelBins);
    for (int f = 0; f < kLogMelBins; ++f) {
        const double* weights = filterBank.data() + static_cast<std::size_t>(f) * columns;
        // Outside a filter's support every product is +0, which leaves the
        // running sum exactly as it is: only the support is summed.
        int first = 0, last = columns - 1;
        // For a filter without weights this stops at columns, the sum below is empty and the
        // energy falls to the floor value.
        while (first < columns && weights[first] == 0.0)
            ++first;
        while (last >= first && weights[last] == 0.0)
            --last;
        float energy = 0.0f;
        // The sum is rounded to single precision at every step, so changing the order or the
        // accumulator type can change the features.
        for (int k = first; k <= last; ++k)
            energy = static_cast<float>(energy + power[k] * weights[k]);
        // Digital silence ends up here; without the floor its logarithm would be minus infinity.
        if (energy == 0.0f)
            energy = ZeroEnergyFloor();
        const float logEnergy = static_cast<float>(std::log(static_cast<double>(energy)));
        out[f] = (logEnergy - mean[f]) / divisor[f];
    }
    return out;
}

std::vector<float> StackLogMelFrames(const std::vector<std::vector<float>>& frames, int row)
{
    // Row 0 needs 8 frames and row 1 needs 3 + 8 = 11. The sum is done in size_t to match
    // frames.size().
    if (row < 0 || static_cast<std::size_t>(kStackStep) * row + kStackedFrames > frames.size())
        return {};
    std::vector<float> stacked;
    stacked.reserve(kStackedRowWidth);
    for (int i = 0; i < kStackedFrames; ++i) {
        const std::vector<float>& frame = frames[static_cast<std::size_t>(kStackStep) * row + i];
        // The row has kStackedRowWidth values only if each frame holds kLogMelBins of them.
        stacked.insert(stacked.end(), frame.begin(), frame.end());
    }
    return stacked;
}
