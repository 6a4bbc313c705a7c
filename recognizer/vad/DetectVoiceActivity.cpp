/*
 * Brings audio at any rate from 8000 Hz up to the 8 kHz frame that the WebRTC detector takes, and
 * returns its decision. Audio already at 8 kHz goes straight to the library. Other rates are cut
 * into 10 ms chunks, resampled one by one into a stack buffer and classified as one frame. The
 * frame length is checked on both paths, because the library call does not check it.
 */
#include "vad/DetectVoiceActivity.h"

#include "vad/VoiceActivityDetector.h"
#include "vad/WebRtcVadApi.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsDetectorFrameLength(uint64_t samples)
{
    return samples == kVadChunkSamples || samples == 2 * kVadChunkSamples
        || samples == kVadMaxChunks * kVadChunkSamples;
}

} // namespace

uint32_t ResampledCount(int32_t sourceRate, uint32_t count, int32_t targetRate)
{
    if (sourceRate == targetRate)
        return count;
    if (sourceRate <= 0 || targetRate <= 0)
        return 0;
    // The ratio is rounded to single precision before the product is truncated: 110 samples from
    // 11025 Hz to 8000 Hz give 79.8, so 79.
    const float ratio = static_cast<float>(targetRate) / static_cast<float>(sourceRate);
    return static_cast<uint32_t>(ratio * static_cast<float>(count));
}

void ResampleTo8k(
    const int16_t* source, int32_t sourceRate, uint32_t count, int16_t* destination, int32_t targetRate)
{
    if (count == 0)
        return;
    if (sourceRate == targetRate) {
        std::memcpy(destination, source, count * sizeof(int16_t));
        return;
    }
    const uint32_t outputs = ResampledCount(sourceRate, count, targetRate);
    // Count is at least 1 here; the early return for 0 keeps this from wrapping around.
    const uint32_t last = count - 1;
    for (uint32_t i = 0; i < outputs; ++i) {
        const float position =
            static_cast<float>(i) * static_cast<float>(sourceRate) / static_cast<float>(targetRate);
        // Rounding can put the last position a hair past the end.
        const uint32_t k = std::min(static_cast<uint32_t>(position), last);
        // From 12000 to 8000 Hz, output 1 sits at position 1.5: k is 1, fraction 0.5, and the
        // value is the mean of samples 1 and 2.
        const float fraction = position - static_cast<float>(k);
        // The last sample is its own neighbour, so nothing past the end is read.
        const uint32_t next = k == last ? k : k + 1;
        const float value =
            static_cast<float>(source[next]) * fraction + static_cast<float>(source[k]) * (1.0f - fraction);
        destination[i] = static_cast<int16_t>(value);
    }
}

int32_t DetectVoiceActivity(
    VoiceActivityDetector* detector, int32_t rate, const int16_t* samples, uint32_t count, int32_t clamp)
{
    if (!detector || !detector->IsInitialised() || !samples || rate < kVadRate)
        return -1;

    int decision;
    if (rate == kVadRate) {
        if (!IsDetectorFrameLength(count))
            return -1;
        decision = WebRtcVad_CalcVad8khz(detector->Handle(), samples, count);
    } else {
        // The rate is at least 8000 here, so a chunk has at least 80 samples and the division
        // below is never by zero.
        const uint32_t chunk = static_cast<uint32_t>(rate / 100);
        const uint32_t chunks = count / chunk;
        if (chunks > kVadMaxChunks)
            return -1;
        // 64 bits: count * 8000 overflows 32 bits from about 537,000 samples on.
        const uint64_t narrowCount = static_cast<uint64_t>(count) * kVadRate / static_cast<uint64_t>(rate);
        if (!IsDetectorFrameLength(narrowCount))
            return -1;
        // Zeroed because a chunk can fall short of its 80 places: 111 samples at 11025 Hz make one
        // chunk of 110, which fills 79, while narrowCount is 80.
        int16_t narrow[kVadMaxChunks * kVadChunkSamples] = {};
        for (uint32_t i = 0; i < chunks; ++i)
            ResampleTo8k(samples + i * chunk, rate, chunk, narrow + i * kVadChunkSamples, kVadRate);
        decision = WebRtcVad_CalcVad8khz(detector->Handle(), narrow, narrowCount);
    }
    if (clamp != 0 && decision > 0)
        return 1;
    return decision;
}
