#pragma once

#include "AudioStreamFormat.h"
#include "RingBuffer.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace ZRASR {

// Carries captured audio to a recognizer or live stream: the GUI thread
// appends captured blocks with Write(), a worker thread (one per stream, from
// Start() to Stop()) cuts the buffered bytes into packets of a fixed size and
// hands them back, in stream order, to the thread this object lives in, where
// they are emitted as sendAudioData().
//
// Configuration, given to Start():
//   packetSize           bytes per packet (6400 or 1280 for the cloud
//                        engines, 6400 for the live stream)
//   wavHeader            the stream begins with the 44-byte WAV header
//   waitForSessionStart  no packet leaves before SetSessionStarted(); audio
//                        captured meanwhile is kept and sent afterwards, up
//                        to SetWaitLimit() bytes (60 s of audio unless set):
//                        what comes beyond is dropped and counted
//
// Every packet has exactly packetSize bytes: the last one of a stream carries
// what was left at the stop followed by zero samples (silence) up to the full
// size, since the recognizers and the live service take whole packets only;
// so no captured byte is lost and none is invented but silence. The first packet
// of a stream has bFirst set and, with wavHeader, begins with the header.
// A packet is cut as soon as its last byte has been written: the block that
// completes it wakes the worker, which takes every whole packet buffered.
//
// Threads: every public function is called on the thread the object lives on
// (the GUI thread). sendAudioData() and audioEnd() are emitted on that thread
// as well, so receivers connect to them directly (the default connection);
// the hop from the worker is done here: the worker queues its packets under
// a mutex of their own and wakes the event loop.
//
// Stopping a stream so that nothing already captured is lost. Stop() runs, in
// this order:
//   1. under the lock: clear the running flag and wake the worker;
//   2. the worker cuts everything still buffered into packets (the tail
//      last, filled up with silence), hands them over and ends;
//   3. Stop() waits for the worker, then emits every packet not yet emitted,
//      in order, and finally audioEnd();
// all before Stop() returns. The owner therefore calls Stop() first and only
// afterwards disconnects the pump and sends the engine's end message, so the
// end message follows the last audio packet. (A receiver connected queued
// would get the last packets after that end message: connect directly.) With waitForSessionStart, audio
// buffered while the session never started is dropped at the stop: it is never
// sent before the session start.
class QAudioPump : public QObject
{
    Q_OBJECT

public:
    explicit QAudioPump(QObject* parent = nullptr);
    ~QAudioPump() override;

    // Starts a stream: the next written block is its first. Starts the worker
    // unless one still runs (then only the new-stream mark is set and the
    // packet size and options stay as they were); returns whether it did.
    // A packetSize of 0 starts nothing.
    bool Start(quint32 packetSize, bool wavHeader, bool waitForSessionStart);
    // Ends the stream as described above; does nothing when no worker runs.
    void Stop();

    // Appends one captured block (stream format). Dropped while not running.
    void Write(const QByteArray& block);
    // The receiving side is ready. Does not wake the worker: the next written
    // block does.
    void SetSessionStarted();
    // The most bytes (WAV header included) kept for a session that has not
    // started yet; applies from the next Start().
    void SetWaitLimit(quint32 bytes) { nextWaitLimit = bytes; }
    // Bytes of the current stream dropped while its session had not started.
    quint64 DroppedBeforeSessionStart();

    bool IsRunning() const { return running; }
    quint32 PacketSize() const { return packetSize; }

signals:
    void sendAudioData(QByteArray data, bool bFirst);
    void audioEnd();
    // The worker has handed packets over (used only when no wake-up
    // descriptor could be made); delivered queued to this object.
    void packetsReady(QPrivateSignal);

private:
    struct Packet
    {
        QByteArray data;
        bool first;
    };

    bool PumpLoop();
    // Packets leave only once the stream's first block is stored (what an
    // earlier stream left behind is never sent) and, when asked for, the
    // session has started.
    bool MaySend() const { return !firstBlock && (!waitForSession || sessionStarted); }
    void HandOver(std::deque<Packet> packets);
    void DeliverPackets();

    void ReportDropped();

    quint32 packetSize = 0;
    bool wavHeader = true;
    bool waitForSession = true;
    quint32 nextWaitLimit = 60 * kStreamBytesPerSecond;
    quint32 waitLimit = 60 * kStreamBytesPerSecond;
    // Guarded by `mutex`.
    quint64 droppedWhileWaiting = 0;
    bool droppedReported = false;

    // Guards ringBuffer and the worker's wait.
    std::mutex mutex;
    std::condition_variable audioReady;
    RingBuffer ringBuffer;

    std::atomic<bool> running{false};
    std::atomic<bool> firstBlock{true};
    std::atomic<bool> firstPacket{false};
    std::atomic<bool> sessionStarted{false};
    std::future<bool> pumpTask;

    // Packets cut by the worker and not yet emitted; never locked together
    // with `mutex`.
    std::mutex outboxMutex;
    std::deque<Packet> outbox;
    bool deliveryPosted = false;
    // The worker wakes this object's thread through an event descriptor
    // watched by the event loop, so no Qt object is touched off this thread.
    int wakeFd = -1;
};

} // namespace ZRASR
