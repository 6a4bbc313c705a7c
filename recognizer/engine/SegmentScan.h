#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The voice-activity scan that cuts a session into speech segments.
namespace offline_asr {

// Whether one frame of samples holds speech.
using SpeechDecision = std::function<bool(const std::int16_t* samples, std::size_t count)>;

struct SegmentScanOptions
{
    int frame_samples = 160;     // samples per classified frame
    int silence_limit = 15;      // a segment ends when the silence run exceeds this
    std::size_t max_segment = 0; // a segment ends when it holds more samples (0: no limit)
    bool collect_speech = false; // append speech frames to the segment's samples
};

struct SegmentScanState
{
    int frames_done = 0; // frames classified and kept
    int silence_run = 0; // consecutive non-speech frames
    bool segment_ended = false;
};

// Classifies the frames of audio (absolute frame numbers, whole frames only)
// from state.frames_done on. It stops at the frame that ends a segment;
// that frame is classified again by the next scan. A final scan never ends a
// segment: the rest of the input belongs to the last one. Speech frames go
// to segment when the options ask for them.
void ScanSegments(const SegmentScanOptions& options, const std::int16_t* audio, std::size_t samples,
    bool final, const SpeechDecision& is_speech, SegmentScanState& state, std::vector<std::int16_t>* segment);

} // namespace offline_asr
