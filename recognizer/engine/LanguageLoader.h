#pragma once

#include "engine/LanguageModels.h"
#include "engine/OfflineAsrLanguage.h"
#include "engine/SegmentScan.h"

#include <functional>
#include <memory>
#include <string>

struct OfflineAsrState;

namespace offline_asr {

// Loads the models of a language from a model folder (ending in "/") into
// the engine's resources; throws std::runtime_error when they cannot be read.
using LanguageLoader = std::function<std::unique_ptr<LanguageModels>(
    OfflineAsrLanguage language, const std::string& folder, OfflineAsrState& state)>;

// The models of the model folder.
std::unique_ptr<LanguageModels> LoadLanguageModels(
    OfflineAsrLanguage language, const std::string& folder, OfflineAsrState& state);

// Replaces how OfflineAsrSetLanguage() loads a language; an empty loader
// restores LoadLanguageModels. For tests that drive the engine without
// model files.
void SetLanguageLoader(LanguageLoader loader);

// Replaces the voice-activity detector's decision in the segment modes; an
// empty decision restores the detector. For tests.
void SetSpeechDecision(SpeechDecision decision);

// The decision the segment modes use: the override, or the detector of the
// engine's resources on 16 kHz frames.
SpeechDecision CurrentSpeechDecision(OfflineAsrState& state);

} // namespace offline_asr
