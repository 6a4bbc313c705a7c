/*
 * Runs one decode session from pipeline creation to the drop of session_count.
 * OfflineAsrDecodeThread reopens the input, sets the pipeline up and raises thread_ready;
 * RunPasses then alternates between waiting for samples and running a pass, until it has run one
 * marked final. Without a usable pipeline the passes are skipped, but the ready signal and the
 * count still happen.
 */
#include "engine/OfflineAsrDecodeThread.h"

#include "base/Logging.h"
#include "engine/OfflineAsrState.h"

#include <algorithm>
#include <exception>

namespace {

using offline_asr::AudioPass;
using offline_asr::DecodePipeline;

void Warn(const char* what, const std::exception& e)
{
    eesen::WarningLogLine("OfflineAsrDecodeThread", __FILE__, __LINE__).Stream() << what << e.what();
}

void RunPasses(OfflineAsrState& state, DecodePipeline& pipeline)
{
    // The thread's own copy of the session's audio, so that no computation
    // holds the mutex; new samples are copied in by each wait.
    std::vector<std::int16_t> audio;
    for (;;) {
        std::size_t samples = 0;
        bool final = false;
        {
            std::unique_lock<std::mutex> lock(state.audio_mutex);
            const std::size_t wanted = pipeline.WantedSamples();
            const std::size_t limit = pipeline.SampleLimit();
            // Samples beyond limit do not count: with limit 100 and wanted 120, even 150 samples
            // leave the thread waiting until input_ended is set.
            state.audio_cond.wait(lock,
                [&] { return state.input_ended || std::min(state.audio_samples.size(), limit) >= wanted; });
            samples = std::min(state.audio_samples.size(), limit);
            final = state.input_ended;
            // Only the tail is copied: with 300 samples held and 500 available, 300 to 499 are
            // added. This relies on audio_samples only growing during the session.
            if (samples > audio.size())
                audio.insert(audio.end(), state.audio_samples.begin() + std::ptrdiff_t(audio.size()),
                    state.audio_samples.begin() + std::ptrdiff_t(samples));
        }
        try {
            pipeline.Pass(AudioPass{audio, samples, final});
        } catch (const std::exception& e) {
            // A throwing pass does not end the session; the loop waits again, unless that pass was
            // the final one.
            Warn("decode pass failed: ", e);
        }
        if (final)
            return;
    }
}

} // namespace

void OfflineAsrDecodeThread()
{
    OfflineAsrState& state = OfflineAsrStateBlock();
    const OfflineAsrLanguage language = state.language;
    const std::uint8_t mode = state.mode;

    std::unique_ptr<DecodePipeline> pipeline;
    if (IsOfflineAsrLanguage(language) && state.models) {
        try {
            pipeline = state.models->NewPipeline(mode);
        } catch (const std::exception& e) {
            Warn("no pipeline: ", e);
        }
    }
    if (pipeline) {
        {
            std::lock_guard<std::mutex> lock(state.audio_mutex);
            // Left set, this mark would make the first pass the final one.
            state.input_ended = false;
            state.audio_samples.clear();
        }
        try {
            pipeline->SetUp();
        } catch (const std::exception& e) {
            Warn("pipeline set-up failed: ", e);
            std::lock_guard<std::mutex> lock(state.audio_mutex);
            state.input_ended = true;
            pipeline.reset();
        }
    }
    {
        std::lock_guard<std::mutex> lock(state.audio_mutex);
        state.thread_ready = true;
    }
    state.ready_cond.notify_all();

    if (pipeline)
        RunPasses(state, *pipeline);
    // Nothing of the language's may be touched once the session is
    // uncounted: a language switch may then release it.
    pipeline.reset();

    std::lock_guard<std::mutex> lock(state.audio_mutex);
    --state.session_count;
}
