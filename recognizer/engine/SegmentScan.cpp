/*
 * Walks whole frames, tracking the silence run and optionally collecting speech, until a segment
 * ends or the frames run out; the position is kept in the state for the next call.
 */
#include "engine/SegmentScan.h"

namespace offline_asr {

void ScanSegments(const SegmentScanOptions& options, const std::int16_t* audio, std::size_t samples,
    bool final, const SpeechDecision& is_speech, SegmentScanState& state, std::vector<std::int16_t>* segment)
{
    const std::size_t width = std::size_t(options.frame_samples);
    const int available = int(samples / width);
    int f = state.frames_done;
    for (; f < available; ++f) {
        const std::int16_t* frame = audio + std::size_t(f) * width;
        if (is_speech(frame, width)) {
            if (options.collect_speech && segment)
                segment->insert(segment->end(), frame, frame + width);
            state.silence_run = 0;
        } else {
            ++state.silence_run;
        }
        const bool too_long = options.max_segment > 0 && segment && segment->size() > options.max_segment;
        // With a limit of 15, frames 0 to 15 all silent end the segment at frame 15, where the run
        // reaches 16. frames_done stays 15, so the next scan starts there with a run of 0.
        if (!final && (state.silence_run > options.silence_limit || too_long)) {
            state.segment_ended = true;
            state.silence_run = 0;
            break;
        }
        state.segment_ended = false;
    }
    state.frames_done = f;
}

} // namespace offline_asr
