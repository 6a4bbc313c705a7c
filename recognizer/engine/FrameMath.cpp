/*
 * Works out how many outputs of the time-delay network are due and which frames they need.
 */
#include "engine/FrameMath.h"

namespace offline_asr {

ChunkPlan PlanChunks(int frames, int previous_chunks, bool final)
{
    ChunkPlan plan;
    plan.chunk_count = previous_chunks;
    if (frames >= 16) {
        plan.chunk_count = (frames - 16) / 3 + 1;
        plan.frames_needed = 3 * plan.chunk_count + 13;
    }
    if (final && frames > 0) {
        plan.chunk_count = (frames - 1) / 3 + 1;
        plan.frames_needed = frames;
        // 20 final frames give 7 chunks and 14 copies: 34 frames, again 3 * 7 + 13.
        plan.padding = 15 - (frames - 1) % 3;
    }
    return plan;
}

} // namespace offline_asr
