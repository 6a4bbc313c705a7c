#pragma once

#include "engine/EngineResources.h"
#include "engine/LanguageModels.h"
#include "engine/OfflineAsrLanguage.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

// The offline recognizer's one process-wide state block. The control flags
// are single atomic values; audio_mutex guards the session's samples, the
// end-of-input mark and the result texts, and is never held while anything
// is computed.
struct OfflineAsrState
{
    enum TextSlot { EnglishText, EnglishLiveText, ChineseText, JapaneseText, KoreanText, TextSlots };

    std::atomic<bool> initialized{false};
    std::atomic<OfflineAsrLanguage> language{kOfflineAsrNoLanguage};
    // While set, OfflineAsrAcceptAudio() drops its input.
    std::atomic<bool> input_ended{true};
    // Clear while OfflineAsrGetResult() runs.
    std::atomic<bool> collection_idle{true};
    // Sessions started and not yet finished by their decode thread.
    std::atomic<std::int32_t> session_count{0};
    std::atomic<bool> thread_ready{false};
    std::atomic<std::uint8_t> mode{0};
    // A session start or language switch waits for the previous session;
    // long computations stop early while it is set.
    std::atomic<bool> busy{false};
    // No other language switch is under way.
    std::atomic<bool> switch_allowed{false};

    std::mutex thread_mutex; // guards decode_thread
    std::thread decode_thread;

    std::mutex audio_mutex;
    std::condition_variable audio_cond; // new samples or the end of input; the decode thread waits
    std::condition_variable ready_cond; // thread_ready set; a start waits
    std::vector<std::int16_t> audio_samples;
    std::string texts[TextSlots];

    // Accumulators of the recurrent model's streaming part, written by the
    // decode thread and read by a result query once the session has ended.
    std::vector<float> forward_outputs;
    std::vector<float> backward_inputs;
    std::int32_t final_frame_count = 0;

    offline_asr::EngineResources resources;

    // The loaded language's models. A result query holds them shared; a
    // language switch or release replaces them exclusively.
    std::shared_mutex models_mutex;
    std::unique_ptr<offline_asr::LanguageModels> models;

    // Whole-text access under audio_mutex.
    std::string Text(TextSlot slot);
    void SetText(TextSlot slot, std::string text);
    void AppendText(TextSlot slot, const std::string& text);
};

// The state block of this process.
OfflineAsrState& OfflineAsrStateBlock();
