#pragma once

#include <QByteArray>
#include <QtPlugin>

namespace ZRASR {

// Capture of what the computer itself plays, delivered in the stream format.
class IAudioLoopbackCapture
{
public:
    virtual ~IAudioLoopbackCapture() = default;

    virtual void SetSampleRate(int sampleRate) = 0;
    virtual void SetBitsPerSample(int bits) = 0;
    virtual void SetChannels(int channels) = 0;
    virtual int BytesAvailable() = 0;
    virtual QByteArray ReadAll() = 0;
    virtual bool IsRunning() = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
};

} // namespace ZRASR

Q_DECLARE_INTERFACE(ZRASR::IAudioLoopbackCapture, "IAudioLoopbackCapture")
