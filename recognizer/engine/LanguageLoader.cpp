/*
 * Picks the model class for a language and supplies the speech decision of the segment modes. The
 * decision is either an override kept under a mutex or a call to the engine's detector.
 */
#include "engine/LanguageLoader.h"

#include "engine/ChainLanguageModels.h"
#include "engine/ChineseLanguageModels.h"
#include "engine/KoreanLanguageModels.h"
#include "engine/OfflineAsrState.h"
#include "vad/DetectVoiceActivity.h"

#include <mutex>
#include <stdexcept>

namespace offline_asr {

namespace {

constexpr int kSampleRateHz = 16000;

std::mutex g_decision_mutex;
SpeechDecision g_decision;

} // namespace

void SetSpeechDecision(SpeechDecision decision)
{
    std::lock_guard<std::mutex> lock(g_decision_mutex);
    g_decision = std::move(decision);
}

// Returns a copy, so the lock is not held while the decision runs and a later SetSpeechDecision
// does not change one already handed out.
SpeechDecision CurrentSpeechDecision(OfflineAsrState& state)
{
    {
        std::lock_guard<std::mutex> lock(g_decision_mutex);
        if (g_decision)
            return g_decision;
    }
    VoiceActivityDetector* vad = state.resources.vad.get();
    // The lambda keeps a bare pointer and must not be used after OfflineAsrRelease has freed the
    // detector. Any result other than 1 counts as no speech.
    return [vad](const std::int16_t* samples, std::size_t count) {
        return DetectVoiceActivity(vad, kSampleRateHz, samples, std::uint32_t(count), 1) == 1;
    };
}

std::unique_ptr<LanguageModels> LoadLanguageModels(
    OfflineAsrLanguage language, const std::string& folder, OfflineAsrState& state)
{
    switch (language) {
    case kOfflineAsrEnglish:
    case kOfflineAsrJapanese:
        return std::make_unique<ChainLanguageModels>(language, folder, state);
    case kOfflineAsrChinese:
        return std::make_unique<ChineseLanguageModels>(folder, state);
    case kOfflineAsrKorean:
        return std::make_unique<KoreanLanguageModels>(folder, state);
    default:
        throw std::runtime_error("no models for language " + std::to_string(language));
    }
}

} // namespace offline_asr
