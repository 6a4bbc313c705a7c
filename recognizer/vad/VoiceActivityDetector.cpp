/*
 * Owns one library handle from construction to destruction; Init must succeed before SetMode
 * reaches the library, and without a handle both return false.
 */
#include "vad/VoiceActivityDetector.h"

#include "vad/WebRtcVadApi.h"

VoiceActivityDetector::VoiceActivityDetector()
    : m_handle(WebRtcVad_Create())
{
}

VoiceActivityDetector::~VoiceActivityDetector()
{
    if (m_handle)
        WebRtcVad_Free(m_handle);
}

bool VoiceActivityDetector::Init()
{
    if (!m_handle)
        return false;
    m_initialised = WebRtcVad_Init(m_handle) == 0;
    return m_initialised;
}

bool VoiceActivityDetector::SetMode(int mode)
{
    if (!m_initialised)
        return false;
    return WebRtcVad_set_mode(m_handle, mode) == 0;
}
