/*
 * Cuts a stream of captured bytes into equal packets on a worker thread and emits them on the
 * thread that owns the pump. Write() fills ringBuffer under mutex, PumpLoop() takes packets out of
 * it, HandOver() queues them in outbox under outboxMutex, and DeliverPackets() emits them once an
 * eventfd, or a queued signal in its place, has woken the event loop. Start() has to come before
 * Write() and SetSessionStarted(), and Stop() empties both stages before it returns.
 */
#include "QAudioPump.h"

#include "AudioStreamFormat.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace ZRASR {

QAudioPump::QAudioPump(QObject* parent)
    : QObject(parent)
    , wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (wakeFd >= 0) {
        auto* notifier = new QSocketNotifier(wakeFd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &QAudioPump::DeliverPackets);
    } else {
        connect(this, &QAudioPump::packetsReady, this, &QAudioPump::DeliverPackets, Qt::QueuedConnection);
    }
}

QAudioPump::~QAudioPump()
{
    // The worker writes to the descriptor, so it has to end before that is closed.
    Stop();
    if (wakeFd >= 0)
        close(wakeFd);
}

bool QAudioPump::Start(quint32 size, bool header, bool waitForSessionStart)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set even if a worker still runs and the call returns false. MaySend() then holds packets
        // back until the next Write(), which discards what the earlier stream left in the ring.
        firstBlock = true;
        droppedWhileWaiting = 0;
        droppedReported = false;
    }
    if (pumpTask.valid() || size == 0)
        return false;

    waitLimit = nextWaitLimit;

    packetSize = size;
    wavHeader = header;
    waitForSession = waitForSessionStart;
    // Reset here, so a SetSessionStarted() that comes before Start() has no effect on the new
    // stream.
    sessionStarted = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = true;
    }
    pumpTask = std::async(std::launch::async, &QAudioPump::PumpLoop, this);
    return true;
}

void QAudioPump::Stop()
{
    if (!pumpTask.valid())
        return;
    {
        // Changing the flag under the mutex keeps the notice from falling between the worker's
        // test and its sleep, where it would be lost.
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        audioReady.notify_all();
    }
    pumpTask.get();
    ReportDropped();
    // Called directly, so the last packets go out before audioEnd() without waiting for the event
    // loop.
    DeliverPackets();
    emit audioEnd();
}

quint64 QAudioPump::DroppedBeforeSessionStart()
{
    std::lock_guard<std::mutex> lock(mutex);
    return droppedWhileWaiting;
}

void QAudioPump::ReportDropped()
{
    quint64 dropped = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (droppedReported || droppedWhileWaiting == 0)
            return;
        droppedReported = true;
        dropped = droppedWhileWaiting;
    }
    qWarning("Audio pump: %llu bytes (%.1f s) of audio captured while the session had not started were dropped",
             static_cast<unsigned long long>(dropped), double(dropped) / kStreamBytesPerSecond);
}

void QAudioPump::Write(const QByteArray& block)
{
    if (!running)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // Tested again because Stop() clears the flag under this mutex; the first test merely spares
    // the lock.
    if (!running)
        return;
    if (firstBlock) {
        ringBuffer.Reset(0);
        ringBuffer.Clear();
        if (wavHeader) {
            const QByteArray header = WavHeader();
            ringBuffer.Write(header.constData(), quint32(header.size()));
        }
        firstPacket = true;
    }
    quint32 n = quint32(block.size());
    if (waitForSession && !sessionStarted) {
        // A session that does not start must not make the buffer grow
        // without end; whole samples are kept.
        const quint32 stored = ringBuffer.Size();
        // With a limit of 1001 and 44 bytes stored, 957 are left and room is 956. A block of 1280
        // bytes then keeps its first 956, and 324 count as dropped.
        const quint32 room = waitLimit > stored ? (waitLimit - stored) & ~1u : 0;
        if (n > room) {
            droppedWhileWaiting += n - room;
            n = room;
        }
    }
    if (n > 0)
        ringBuffer.Write(block.constData(), n);
    // This also makes the worker notice a started session, since SetSessionStarted() sends no
    // notice itself.
    audioReady.notify_one();
    firstBlock = false;
}

void QAudioPump::SetSessionStarted()
{
    sessionStarted = true;
    ReportDropped();
}

bool QAudioPump::PumpLoop()
{
    const quint32 chunk = packetSize;
    std::vector<char> buffer(chunk);

    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        // A whole packet leaves as soon as its last byte is buffered.
        audioReady.wait(lock, [&] { return !running || (MaySend() && ringBuffer.Size() >= chunk); });

        if (!running) {
            // The stop: whatever is still buffered goes out, the tail last,
            // filled up with silence, since the receivers take only whole
            // packets.
            std::deque<Packet> tail;
            if (MaySend()) {
                // With packets of 6400 bytes, 7000 buffered bytes leave as one full packet and one
                // of 600 bytes plus 5800 zeros. If MaySend() is false, nothing is sent.
                while (ringBuffer.Size() > 0) {
                    const quint32 n = ringBuffer.Read(buffer.data(), chunk);
                    std::fill(buffer.begin() + n, buffer.end(), char(0));
                    tail.push_back({QByteArray(buffer.data(), int(chunk)), firstPacket.exchange(false)});
                }
            }
            lock.unlock();
            HandOver(std::move(tail));
            return true;
        }

        // The wait guarantees a full chunk here. If more whole packets are buffered, the next wait
        // returns at once, so one notice is enough for several.
        const quint32 n = ringBuffer.Read(buffer.data(), chunk);
        // Taken together with the bytes, so a new stream's first block
        // written meanwhile cannot lend its mark to this packet.
        const bool first = firstPacket.exchange(false);
        lock.unlock();

        std::deque<Packet> packet;
        packet.push_back({QByteArray(buffer.data(), int(n)), first});
        HandOver(std::move(packet));
    }
}

void QAudioPump::HandOver(std::deque<Packet> packets)
{
    if (packets.empty())
        return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(outboxMutex);
        for (Packet& packet : packets)
            outbox.push_back(std::move(packet));
        // One wake-up serves all packets queued until DeliverPackets() finds the outbox empty, so
        // later ones post none.
        post = !deliveryPosted;
        deliveryPosted = true;
    }
    if (!post)
        return;
    if (wakeFd >= 0) {
        const quint64 one = 1;
        while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    } else {
        emit packetsReady(QPrivateSignal());
    }
}

void QAudioPump::DeliverPackets()
{
    if (wakeFd >= 0) {
        quint64 count = 0;
        // Reading sets the counter back to zero, which quiets the notifier. The descriptor is
        // non-blocking, so a call from Stop() with no wake-up pending goes on instead of hanging.
        while (read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    // One packet at a time: a receiver that stops the pump from its slot
    // finds the remaining packets still in the outbox and emits them itself.
    for (;;) {
        Packet packet;
        {
            std::lock_guard<std::mutex> lock(outboxMutex);
            if (outbox.empty()) {
                // Cleared under the same lock as the test for emptiness; otherwise a packet queued
                // in between would see the flag set and wait without a wake-up.
                deliveryPosted = false;
                return;
            }
            packet = std::move(outbox.front());
            outbox.pop_front();
        }
        emit sendAudioData(packet.data, packet.first);
    }
}

} // namespace ZRASR
