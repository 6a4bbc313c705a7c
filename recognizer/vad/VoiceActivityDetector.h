#pragma once

struct WebRtcVadInst;

// One WebRTC voice-activity detector. The engine creates it, initialises it
// and sets mode 3 once; after that only DetectVoiceActivity uses it, on the
// decode thread, and its decision state carries over from call to call.
class VoiceActivityDetector
{
public:
    // Allocates the detector; it counts as initialised only after Init().
    VoiceActivityDetector();
    ~VoiceActivityDetector();

    VoiceActivityDetector(const VoiceActivityDetector&) = delete;
    VoiceActivityDetector& operator=(const VoiceActivityDetector&) = delete;

    // Resets the detector's state; false when the detector could not be
    // allocated or refused.
    bool Init();
    // Aggressiveness 0 (least) to 3 (most); false for any other value or
    // before Init().
    bool SetMode(int mode);
    bool IsInitialised() const { return m_initialised; }

    // The library's handle, null when allocation failed.
    WebRtcVadInst* Handle() const { return m_handle; }

private:
    WebRtcVadInst* m_handle = nullptr;
    bool m_initialised = false;
};
