#include "engine/LanguageLoader.h"

#include "engine/OfflineAsrState.h"
#include "vad/DetectVoiceActivity.h"

#include <mutex>
#include <stdexcept>

namespace offline_asr {

namespace {

std::mutex g_decision_mutex;
SpeechDecision g_decision;

} // namespace

void SetSpeechDecision(SpeechDecision decision)
{
    std::lock_guard<std::mutex> lock(g_decision_mutex);
    g_decision = std::move(decision);
}

SpeechDecision CurrentSpeechDecision(OfflineAsrState &state)
{
    {
        std::lock_guard<std::mutex> lock(g_decision_mutex);
        if (g_decision)
            return g_decision;
    }
    VoiceActivityDetector *vad = state.resources.vad.get();
    return [vad](const std::int16_t *samples, std::size_t count) {
        return DetectVoiceActivity(vad, 16000, samples, std::uint32_t(count), 1) == 1;
    };
}

std::unique_ptr<LanguageModels> LoadLanguageModels(OfflineAsrLanguage language, const std::string &folder,
                                                   OfflineAsrState &state)
{
    (void)folder;
    (void)state;
    throw std::runtime_error("no models for language " + std::to_string(language));
}

} // namespace offline_asr
