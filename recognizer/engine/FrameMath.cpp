#include "engine/FrameMath.h"

namespace offline_asr {

int AnalysisFrameCount(std::int64_t samples)
{
    if (samples < kFrameLength)
        return 0;
    return int((samples - kFrameLength) / kFrameShift + 1);
}

int StackedRowCount(int frames)
{
    return frames >= 8 ? (frames - 8) / 3 + 1 : 0;
}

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
        plan.padding = 15 - (frames - 1) % 3;
    }
    return plan;
}

} // namespace offline_asr
