#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace offline_asr {

// What one pass of the decode thread sees: every sample of the session that
// has arrived (a copy the thread owns; indices are absolute), how many of
// them there are, and whether the input has ended (the pass is then the last).
struct AudioPass
{
    const std::vector<std::int16_t>& audio;
    std::size_t samples;
    bool final;
};

// The work of one language and session mode on the decode thread. The thread
// calls SetUp() once, then Pass() each time WantedSamples() samples have
// arrived or the input has ended; after a final pass it calls nothing more.
// A pass that throws leaves the texts as they were; the next pass goes on.
class DecodePipeline
{
public:
    virtual ~DecodePipeline() = default;

    // Resets the pipeline's working data and empties its language's texts.
    virtual void SetUp() = 0;
    // Runs over the new audio and renews the texts.
    virtual void Pass(const AudioPass& pass) = 0;
    // The number of samples the session must hold before another pass can
    // produce anything; the end of the input also ends the wait.
    virtual std::size_t WantedSamples() const = 0;
    // Samples beyond this many are never read.
    virtual std::size_t SampleLimit() const { return std::size_t(-1); }
};

} // namespace offline_asr
