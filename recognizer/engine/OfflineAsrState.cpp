#include "engine/OfflineAsrState.h"

std::string OfflineAsrState::Text(TextSlot slot)
{
    std::lock_guard<std::mutex> lock(audio_mutex);
    return texts[slot];
}

void OfflineAsrState::SetText(TextSlot slot, std::string text)
{
    std::lock_guard<std::mutex> lock(audio_mutex);
    texts[slot] = std::move(text);
}

void OfflineAsrState::AppendText(TextSlot slot, const std::string& text)
{
    std::lock_guard<std::mutex> lock(audio_mutex);
    texts[slot] += text;
}

OfflineAsrState& OfflineAsrStateBlock()
{
    // Built by the start-up of global objects and kept until the process
    // ends; a running decode thread must never see it destroyed.
    static OfflineAsrState* const state = new OfflineAsrState;
    return *state;
}
