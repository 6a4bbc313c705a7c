#pragma once

#include <cstdint>

class VoiceActivityDetector;

// The detector classifies 8 kHz audio only, in frames of 10, 20 or 30 ms.
constexpr int32_t kVadRate = 8000;
constexpr uint32_t kVadMaxChunks = 3;
constexpr uint32_t kVadChunkSamples = kVadRate / 100;

// Classifies 10, 20 or 30 ms of audio at any rate of at least 8000 Hz. Audio
// at another rate is cut into whole 10 ms chunks (a remainder is ignored),
// each brought down to 8 kHz with ResampleTo8k. Returns -1 when the detector
// is null or not initialised, the samples are null, the rate is below 8000,
// the samples hold more than three chunks, or the 8 kHz frame is not 80, 160
// or 240 samples long; otherwise 0 for no speech and a positive value for
// speech. The detector answers above 1 while it holds speech over a short
// pause; a non-zero clamp turns every positive answer into 1.
int32_t DetectVoiceActivity(
    VoiceActivityDetector* detector, int32_t rate, const int16_t* samples, uint32_t count, int32_t clamp);

// Linear-interpolation resampling without a low-pass filter: writes
// (targetRate / sourceRate) * count samples (single precision, truncated) to
// destination, which must have room for them. Equal rates copy the samples.
// From 16000 Hz to 8000 Hz this takes every second sample.
void ResampleTo8k(
    const int16_t* source, int32_t sourceRate, uint32_t count, int16_t* destination, int32_t targetRate);

// The number of samples ResampleTo8k writes.
uint32_t ResampledCount(int32_t sourceRate, uint32_t count, int32_t targetRate);
