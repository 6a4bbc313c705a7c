#pragma once

#include <QObject>
#include <QString>

namespace ZRASR {

// A speech recognizer as the main window and the audio pump see it.
class ISREngine
{
public:
    virtual ~ISREngine() = default;

    // Begins a recognition session; for the WebSocket engines this opens the
    // connection, whose outcome arrives later through the engine's signals.
    // False when the session cannot even begin (no usable address).
    virtual bool Start() = 0;
    // One packet of PCM; first marks the first packet of the session. False
    // when the packet did not go out whole (it is not retried).
    virtual bool SendAudio(const char *data, qint64 length, bool first) = 0;
    // No more audio follows.
    virtual bool SendEnd() = 0;
    virtual void SetLanguage(const QString &code) = 0;
    virtual void SetSampleRate(int rate) = 0;
    virtual void SetChannels(int channels) = 0;
    virtual void SetFormat(const QString &format) = 0;
    // Bytes of PCM the engine wants per SendAudio() call.
    virtual int GetPacketSize() = 0;
    // Whether the stream must begin with the 44-byte WAV header.
    virtual bool NeedWavHeader() = 0;
};

} // namespace ZRASR

Q_DECLARE_INTERFACE(ZRASR::ISREngine, "ISREngine")
