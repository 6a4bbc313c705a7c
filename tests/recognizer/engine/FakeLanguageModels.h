/*
 * Replaces the real language loader with one whose models only report how much audio reached them.
 * UseFakeModels installs the loader; each load yields models, whose pipelines log their passes and
 * write them as English text into the shared OfflineAsrState, where Result reads them. Tests steer
 * failures, frame size and sample limit through the single object behind Fake(), which outlives
 * every engine, so Reset has to run between tests.
 */
#pragma once

// Language models for the engine tests that need no model files: the
// pipeline writes the number of samples it has seen as the English text.

#include "engine/LanguageLoader.h"
#include "engine/OfflineAsrState.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

struct FakeBehaviour
{
    std::atomic<int> loads{0};
    std::atomic<int> passes{0};
    // A pass throws when its final flag equals this (0: never).
    std::atomic<int> throw_on_final{0};
    // Whole frames the pipeline waits for (0: any new sample).
    std::atomic<int> frame{0};
    // Samples beyond this many are not read (0: no limit).
    std::atomic<int> limit{0};
    // Guards pass_log and failing; the counters and switches above are atomic and need no lock.
    std::mutex mutex;
    std::vector<std::string> pass_log; // "<samples>" or "<samples> end"
    std::vector<OfflineAsrLanguage> failing;

    void Reset()
    {
        loads = 0;
        passes = 0;
        throw_on_final = 0;
        frame = 0;
        limit = 0;
        std::lock_guard<std::mutex> lock(mutex);
        pass_log.clear();
        failing.clear();
    }
    // Returns a copy, so the caller can read it while further passes are being logged.
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pass_log;
    }
};

inline FakeBehaviour &Fake()
{
    static FakeBehaviour behaviour;
    return behaviour;
}

class FakePipeline : public offline_asr::DecodePipeline
{
public:
    explicit FakePipeline(OfflineAsrState &state) : m_state(state) {}

    void SetUp() override { m_state.SetText(OfflineAsrState::EnglishText, std::string()); }

    void Pass(const offline_asr::AudioPass &pass) override
    {
        // Stored first, because WantedSamples counts on from here.
        m_seen = pass.samples;
        ++Fake().passes;
        const std::string entry = std::to_string(pass.samples) + (pass.final ? " end" : "");
        {
            std::lock_guard<std::mutex> lock(Fake().mutex);
            Fake().pass_log.push_back(entry);
        }
        // Any value but 0 makes the final pass throw. The pass is already counted and logged by
        // then, but the text still shows the one before.
        if (pass.final && Fake().throw_on_final)
            throw std::runtime_error("designed failure");
        m_state.SetText(OfflineAsrState::EnglishText, entry);
    }

    std::size_t WantedSamples() const override
    {
        const std::size_t frame = std::size_t(Fake().frame.load());
        // The next whole frame after what was seen: with frame 100, both 200 and 250 samples give
        // 300. Without a frame size one more sample is enough.
        return frame ? (m_seen / frame + 1) * frame : m_seen + 1;
    }

    std::size_t SampleLimit() const override
    {
        return Fake().limit ? std::size_t(Fake().limit.load()) : DecodePipeline::SampleLimit();
    }

private:
    OfflineAsrState &m_state;
    std::size_t m_seen = 0;
};

class FakeLanguageModels : public offline_asr::LanguageModels
{
public:
    FakeLanguageModels(OfflineAsrLanguage language, OfflineAsrState &state)
        : m_language(language), m_state(state)
    {
    }

    std::unique_ptr<offline_asr::DecodePipeline> NewPipeline(std::uint8_t) override
    {
        return std::make_unique<FakePipeline>(m_state);
    }

    std::string Result(const offline_asr::ResultQuery &query) override
    {
        // Language number, text and flags in one string, for example "<language>:300 end running
        // segment", so one comparison covers them all.
        return std::to_string(m_language) + ":" + m_state.Text(OfflineAsrState::EnglishText)
               + (query.session_running ? " running" : "") + (query.mode ? " segment" : "");
    }

private:
    OfflineAsrLanguage m_language;
    OfflineAsrState &m_state;
};

inline void UseFakeModels()
{
    offline_asr::SetLanguageLoader(
        [](OfflineAsrLanguage language, const std::string &, OfflineAsrState &state)
            -> std::unique_ptr<offline_asr::LanguageModels> {
            // Counted before the failure check, so failed loads are included.
            ++Fake().loads;
            {
                std::lock_guard<std::mutex> lock(Fake().mutex);
                for (OfflineAsrLanguage failing : Fake().failing) {
                    if (failing == language)
                        throw std::runtime_error("designed load failure");
                }
            }
            return std::make_unique<FakeLanguageModels>(language, state);
        });
}
