// Arbitrary audio, frame indices and frame counts through both front ends:
// a frame outside the samples gives nothing, every value given is finite.

#include "features/FeatureExtractor.h"
#include "features/LogMelFrontEnd.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    // Two bytes pick the frame and the frame count, and the remaining bytes are audio. With size 4
    // that leaves (4 - 2) / 2 = 1 sample.
    if (size < 4)
        return 0;
    // Going through a signed byte gives -128 to 127, so negative indices and counts are tried too.
    const int frame = static_cast<std::int8_t>(data[0]);
    const int frameCount = static_cast<std::int8_t>(data[1]);
    const std::size_t sampleCount = (size - 2) / 2;
    std::vector<std::int16_t> samples(sampleCount);
    if (sampleCount > 0)
        std::memcpy(samples.data(), data + 2, sampleCount * 2);

    static const std::vector<double> bank = ComputeMelFilterBank(40, 512, 16000, 0, 8000);
    std::vector<double> scratch;
    const std::vector<float> logMel = ComputeLogMelFrame(samples.data(), samples.size(), frame, LogMelMeanKorean,
                                                         LogMelStdKorean, bank, scratch);
    // The expected sizes come from the frame count alone, so an empty result for a valid frame
    // fails as well as a filled one for an invalid frame.
    const bool inside = frame >= 0 && frame < LogMelFrameCount(samples.size());
    if (logMel.size() != (inside ? 40u : 0u))
        std::abort();
    for (float v : logMel)
        if (!std::isfinite(v))
            std::abort();

    std::vector<std::vector<float>> frames(frameCount > 0 ? frameCount : 0, std::vector<float>(40, 1.0f));
    const std::vector<float> stacked = StackLogMelFrames(frames, frame);
    if (stacked.size() != (frame >= 0 && frame < StackedRowCount(static_cast<int>(frames.size())) ? 320u : 0u))
        std::abort();

    // The MFCC front end reports short input on standard error; keep it quiet.
    std::ostringstream quiet;
    // The old buffer has to be put back before quiet is destroyed, or std::cerr would point into a
    // dead object.
    std::streambuf *old = std::cerr.rdbuf(quiet.rdbuf());
    std::vector<double> audio(samples.begin(), samples.end());
    std::vector<std::vector<double>> rows;
    const bool computed = MfccExtractor13.ComputeFeatures(audio, frameCount, 13, rows);
    std::cerr.rdbuf(old);
    // Three frames need 2 * 160 + 400 = 720 samples. The sign test comes first because a count of
    // 0 would turn into a huge unsigned number in the cast.
    if (computed != (frameCount > 0 && audio.size() >= static_cast<std::size_t>(frameCount - 1) * 160 + 400))
        std::abort();
    for (const auto &row : rows)
        for (double v : row)
            if (!std::isfinite(v))
                std::abort();
    return 0;
}
