#pragma once

#include "engine/DecodePipeline.h"

#include <cstdint>
#include <memory>
#include <string>

namespace offline_asr {

// What a result query knows about the session when it begins.
struct ResultQuery
{
    bool session_running = false; // a session is counted and its thread works
    std::uint8_t mode = 0;        // the mode of the current or last session
};

// The models of one loaded language: they make each session's pipeline and
// the text that a result query hands out. They live from the language switch
// that loads them to the switch or release that drops them; no session runs
// and no result query is under way when they go.
class LanguageModels
{
public:
    virtual ~LanguageModels() = default;

    // The pipeline of a new session; called on the decode thread.
    virtual std::unique_ptr<DecodePipeline> NewPipeline(std::uint8_t mode) = 0;
    // The current text; after an utterance-mode session it may first
    // finish the recognition, which can take seconds. Any thread.
    virtual std::string Result(const ResultQuery& query) = 0;
};

} // namespace offline_asr
