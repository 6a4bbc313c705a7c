#pragma once

// The WebRTC voice-activity detector as exported by libwebrtc_audio_processing,
// which ships no header for it. The handle is opaque to us.
//
// WebRtcVad_CalcVad8khz is the detector's own 8 kHz classification: it computes
// the frame's features, takes the decision and stores it in the handle. Unlike
// WebRtcVad_Process it returns the raw decision, which stays above 1 while the
// detector holds speech over a short pause. It checks neither the handle nor
// the frame length: callers pass an initialised handle and 80, 160 or 240
// samples.

#include <cstddef>
#include <cstdint>

extern "C" {

struct WebRtcVadInst;

WebRtcVadInst* WebRtcVad_Create(void);
void WebRtcVad_Free(WebRtcVadInst* handle);
int WebRtcVad_Init(WebRtcVadInst* handle);
int WebRtcVad_set_mode(WebRtcVadInst* handle, int mode);
int WebRtcVad_Process(WebRtcVadInst* handle, int fs, const int16_t* audio_frame, size_t frame_length);
int WebRtcVad_CalcVad8khz(WebRtcVadInst* handle, const int16_t* speech_frame, size_t frame_length);
}
