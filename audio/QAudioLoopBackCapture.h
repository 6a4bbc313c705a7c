#pragma once

#include "IAudioLoopbackCapture.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <future>
#include <mutex>

struct pa_mainloop;

namespace ZRASR {

// Records the monitor of the default playback device (PulseAudio's
// "@DEFAULT_MONITOR@", also served by PipeWire's PulseAudio server) on a
// worker thread of its own. The server is asked for the stream format, so it
// resamples with its own filter; the worker appends the bytes to a buffer
// under its own mutex and emits readyRead() from the worker thread (receivers
// on the GUI thread get it queued) after releasing that mutex.
//
// The worker sleeps until the server delivers a fragment (one block of the
// cadence set by SetBlockDuration()) or until Stop() or a new cadence wakes
// it, so Stop() and the destructor return at once whether or not any sound
// arrives. A worker that cannot connect, or whose stream fails later, ends
// quietly and clears the running flag.
class QAudioLoopBackCapture : public QObject, public IAudioLoopbackCapture
{
    Q_OBJECT
    Q_INTERFACES(ZRASR::IAudioLoopbackCapture)

public:
    // The block cadence before SetBlockDuration() is called.
    static constexpr int kDefaultBlockMs = 20;

    explicit QAudioLoopBackCapture(QObject* parent = nullptr);
    ~QAudioLoopBackCapture() override;

    void SetSampleRate(int rate) override { sampleRate = rate; }
    void SetBitsPerSample(int bits) override { bitsPerSample = bits; }
    void SetChannels(int count) override { channels = count; }
    int BytesAvailable() override;
    QByteArray ReadAll() override;
    bool IsRunning() override { return running; }
    // Stops a running worker, then starts a new one; returns true.
    bool Start() override;
    // Clears the running flag and waits for the worker to end.
    void Stop() override;
    // How much sound (ms) the server collects before it hands a block over:
    // short while a session streams, longer while only a meter watches.
    // Any thread; a running worker takes it up at once.
    void SetBlockDuration(int ms);
    int BlockDuration() const { return blockMs; }

    // Turns one packet of interleaved 16-bit little-endian samples at
    // mixRate into mono samples at targetRate by keeping the first channel
    // of every (mixRate / targetRate)-th frame (integer ratio, no filter).
    // The worker applies it to what the server delivers; since the server is
    // asked for the target format, the ratio and channel count there are 1.
    static QByteArray ConvertPacket(const char* data, quint32 frames, int mixChannels, int mixRate,
                                    int targetRate);

signals:
    void readyRead();

private:
    bool CaptureLoop();
    void Append(const QByteArray& bytes);
    // One pass of the worker's main loop: sleeps until the server or a
    // wake-up has something for it. False on a main-loop failure.
    bool Iterate(pa_mainloop* loop);
    void WakeWorker();

    int sampleRate = 16000;
    int bitsPerSample = 16;
    int channels = 1;
    std::future<bool> task;
    std::atomic<bool> running{false};
    std::atomic<int> blockMs{kDefaultBlockMs};
    int appliedBlockMs = kDefaultBlockMs; // worker only
    bool streaming = false;               // worker only: the stream is ready
    // The running worker's main loop, for waking it; guarded by loopMutex.
    std::mutex loopMutex;
    pa_mainloop* liveLoop = nullptr;
    QByteArray buffer;
    std::mutex bufferMutex;
};

} // namespace ZRASR
