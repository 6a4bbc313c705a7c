/*
 * Pulls sound from the PulseAudio server on a worker thread and parks it in a byte buffer that
 * ReadAll() empties from another thread. CaptureLoop() connects a context, then a record stream,
 * then alternates between sleeping in Iterate() and passing readable fragments through
 * ConvertPacket() to Append(). Control runs the other way through the atomics running and blockMs:
 * the caller changes one first and then calls WakeWorker(), so that the sleeping loop tests it
 * again. bufferMutex covers the bytes and loopMutex the pointer to the live main loop.
 */
#include "QAudioLoopBackCapture.h"

#include <QtEndian>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <memory>

namespace ZRASR {

namespace {

struct MainloopDeleter
{
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};

struct ContextDeleter
{
    void operator()(pa_context* c) const
    {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};

struct StreamDeleter
{
    void operator()(pa_stream* s) const
    {
        pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};

// Unit of the capture cadence the server is asked for.
uint32_t FragmentBytes(int ms, const pa_sample_spec& spec)
{
    // 20 ms at 16000 Hz, mono, 16 bits, gives 640 bytes. Raising ms to at least 1 keeps the size
    // from becoming zero.
    return uint32_t(pa_usec_to_bytes(pa_usec_t(std::max(1, ms)) * 1000, &spec));
}

} // namespace

QAudioLoopBackCapture::QAudioLoopBackCapture(QObject* parent)
    : QObject(parent)
{
}

QAudioLoopBackCapture::~QAudioLoopBackCapture()
{
    // The worker uses this object's members, so it has to end before they are destroyed.
    Stop();
}

int QAudioLoopBackCapture::BytesAvailable()
{
    std::lock_guard<std::mutex> lock(bufferMutex);
    return buffer.size();
}

QByteArray QAudioLoopBackCapture::ReadAll()
{
    QByteArray taken;
    std::lock_guard<std::mutex> lock(bufferMutex);
    taken.swap(buffer);
    return taken;
}

bool QAudioLoopBackCapture::Start()
{
    Stop();
    // Set before the launch, because CaptureLoop() gives up at its first test when the flag is
    // false.
    running = true;
    task = std::async(std::launch::async, &QAudioLoopBackCapture::CaptureLoop, this);
    return true;
}

void QAudioLoopBackCapture::Stop()
{
    // The flag is cleared before the wake-up; in the other order the worker could wake, still find
    // it set and go back to sleep. As task.get() waits for the worker, a slot running on the
    // worker thread must not call this.
    running = false;
    WakeWorker();
    if (task.valid())
        task.get();
}

void QAudioLoopBackCapture::SetBlockDuration(int ms)
{
    // A value of 0 or less is refused before the exchange, so it is not stored. The exchange
    // returns the old value, which tells whether anything changed.
    if (ms <= 0 || ms == blockMs.exchange(ms))
        return;
    WakeWorker();
}

void QAudioLoopBackCapture::WakeWorker()
{
    // Held during the wake-up so that the worker cannot free its loop meanwhile. A null liveLoop
    // needs no wake-up: a starting worker tests the flags before it first sleeps.
    std::lock_guard<std::mutex> lock(loopMutex);
    if (liveLoop)
        pa_mainloop_wakeup(liveLoop);
}

bool QAudioLoopBackCapture::Iterate(pa_mainloop* loop)
{
    // The preparation drops any wake-up of Stop() or SetBlockDuration() still
    // pending, so the flags are tested after it (and the wake-up renewed for
    // the poll); a wake-up that comes later ends the poll by itself.
    if (pa_mainloop_prepare(loop, -1) < 0)
        return false;
    // A changed cadence counts only while streaming, since the capture loop alone then brings
    // appliedBlockMs up to date. While still connecting, the difference would persist and turn the
    // waiting into a busy loop.
    if (!running || (streaming && blockMs != appliedBlockMs))
        pa_mainloop_wakeup(loop);
    if (pa_mainloop_poll(loop) < 0)
        return false;
    return pa_mainloop_dispatch(loop) >= 0;
}

QByteArray QAudioLoopBackCapture::ConvertPacket(const char* data, quint32 frames, int mixChannels,
                                                int mixRate, int targetRate)
{
    if (!data || frames == 0 || mixChannels <= 0 || mixRate <= 0 || targetRate <= 0)
        return {};
    // For 48000 Hz stereo to 16000 Hz the ratio is 3 and the step 6 samples, so 480 frames (960
    // samples) give 160 samples, or 320 bytes. A mixRate below the target also gives a ratio of 1.
    const quint32 ratio = quint32(std::max(1, mixRate / targetRate));
    const quint32 step = std::max<quint32>(1, ratio * quint32(mixChannels));
    const quint32 samples = frames * quint32(mixChannels) / step;
    QByteArray out(int(samples * 2), Qt::Uninitialized);
    char* o = out.data();
    for (quint32 i = 0; i < samples; ++i, o += 2)
        memcpy(o, data + size_t(i) * step * 2, 2);
    return out;
}

void QAudioLoopBackCapture::Append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(bufferMutex);
        buffer.append(bytes);
    }
    // Emitted outside the lock: a directly connected receiver that calls ReadAll() would otherwise
    // block on the mutex its own thread holds.
    emit readyRead();
}

bool QAudioLoopBackCapture::CaptureLoop()
{
    // Clearing the flag lets IsRunning() show the failure; the finished task stays valid until
    // Stop() collects it.
    const auto fail = [this] {
        running = false;
        return false;
    };

    std::unique_ptr<pa_mainloop, MainloopDeleter> loop(pa_mainloop_new());
    if (!loop)
        return fail();
    {
        std::lock_guard<std::mutex> lock(loopMutex);
        liveLoop = loop.get();
    }
    // Forgotten before the loop is freed (the guard goes before `loop`, the
    // context and stream before the guard).
    struct LoopForgetter
    {
        QAudioLoopBackCapture* self;
        ~LoopForgetter()
        {
            std::lock_guard<std::mutex> lock(self->loopMutex);
            self->liveLoop = nullptr;
        }
    } forgetter{this};
    streaming = false;
    std::unique_ptr<pa_context, ContextDeleter> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Parlane"));
    if (!context)
        return fail();
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // Taken out of the smart pointer, whose deleter would also disconnect a context that never
        // got connected.
        pa_context_unref(context.release());
        return fail();
    }

    // Connecting is asynchronous: the state advances only while Iterate() dispatches events. The
    // wait ends when the context is ready, has failed, or Stop() cleared the flag.
    while (running) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state) || !Iterate(loop.get()))
            return fail();
    }
    if (!running)
        return true;

    // Ask the server for the delivered format; it converts the monitor's
    // own format with its resampler.
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = uint32_t(sampleRate);
    spec.channels = 1;
    std::unique_ptr<pa_stream, StreamDeleter> stream(
        pa_stream_new(context.get(), "Parlane loopback", &spec, nullptr));
    if (!stream)
        return fail();
    pa_buffer_attr attr;
    // The value -1 leaves the choice to the server. For recording, only maxlength and fragsize
    // matter.
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    appliedBlockMs = blockMs;
    attr.fragsize = FragmentBytes(appliedBlockMs, spec);
    if (pa_stream_connect_record(stream.get(), "@DEFAULT_MONITOR@", &attr, PA_STREAM_ADJUST_LATENCY) < 0)
        return fail();

    while (running) {
        const pa_stream_state_t state = pa_stream_get_state(stream.get());
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state) || !Iterate(loop.get()))
            return fail();
    }
    if (!running)
        return true;

    const pa_sample_spec* actual = pa_stream_get_sample_spec(stream.get());
    const int mixChannels = actual ? actual->channels : 1;
    const int mixRate = actual ? int(actual->rate) : sampleRate;
    const size_t frameBytes = size_t(mixChannels) * 2;

    QByteArray pending; // bytes of a frame split across two fragments
    streaming = true;
    while (running) {
        const int wanted = blockMs;
        if (wanted != appliedBlockMs) {
            // A new cadence: the server delivers fragments of the new size.
            appliedBlockMs = wanted;
            if (const pa_buffer_attr* current = pa_stream_get_buffer_attr(stream.get())) {
                pa_buffer_attr changed = *current;
                changed.fragsize = FragmentBytes(wanted, spec);
                // Giving up the reference does not cancel the operation, which completes during
                // later passes of the loop.
                if (pa_operation* op = pa_stream_set_buffer_attr(stream.get(), &changed, nullptr, nullptr))
                    pa_operation_unref(op);
            }
        }
        if (!Iterate(loop.get()) || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get()))
            || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context.get())))
            return fail();
        while (pa_stream_readable_size(stream.get()) > 0) {
            const void* data = nullptr;
            size_t size = 0;
            if (pa_stream_peek(stream.get(), &data, &size) < 0)
                return fail();
            // Size 0 means nothing is buffered, so there is nothing to drop either.
            if (size == 0)
                break;
            // Null data with a size above 0 is a hole in the recording. It adds no bytes but must
            // still be dropped, or the next peek would return it again.
            if (data) {
                pending.append(static_cast<const char*>(data), int(size));
                // With 2-byte frames, 641 pending bytes make 320 frames; 640 bytes are converted
                // and the odd one waits for the next fragment.
                const quint32 frames = quint32(size_t(pending.size()) / frameBytes);
                Append(ConvertPacket(pending.constData(), frames, mixChannels, mixRate, sampleRate));
                pending.remove(0, int(frames * frameBytes));
            }
            pa_stream_drop(stream.get());
        }
    }
    return true;
}

} // namespace ZRASR
