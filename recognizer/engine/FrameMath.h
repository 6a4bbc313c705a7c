#pragma once

#include <cstdint>

// Frame and chunk arithmetic of the decode thread's pipelines, in 16 kHz
// samples. Integer division throughout; everything here is pure.
namespace offline_asr {

constexpr int kFrameShift = 160; // 10 ms hop of the 25 ms analysis frames

// What a pass of the time-delay network has to compute.
struct ChunkPlan
{
    int chunk_count = 0;   // output frames due so far
    int frames_needed = 0; // analysis frames the due outputs need (0: none new)
    int padding = 0;       // copies of the last frame appended at the final pass
};

// frames: analysis frames available; previous_chunks: output frames already
// due before this pass; final: the input has ended. While input continues an
// output frame needs sixteen analysis frames of context and then one per
// three; at the end every frame counts and the last one is repeated for the
// right context of the last outputs.
ChunkPlan PlanChunks(int frames, int previous_chunks, bool final);

} // namespace offline_asr
