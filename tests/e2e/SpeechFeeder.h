#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

// Writes 16 kHz mono 16-bit speech into the FIFO of a PulseAudio pipe
// source at the pace of real time: one second of samples per write, one
// write a second. Writing happens on a thread of its own, since a write
// waits while nothing records from the source; stop() ends it at any time.
class SpeechFeeder
{
public:
    static constexpr int BytesPerSecond = 32000;

    SpeechFeeder() = default;
    ~SpeechFeeder();

    SpeechFeeder(const SpeechFeeder &) = delete;
    SpeechFeeder &operator=(const SpeechFeeder &) = delete;

    // False when the FIFO cannot be opened (no reader, not a FIFO).
    bool start(const QString &fifoPath, const QByteArray &pcm);
    void stop();

    bool isFinished() const { return m_finished; }
    // Bytes the source has taken so far.
    qint64 bytesWritten() const { return m_written; }
    QString errorText() const;

private:
    void run(int fd, QByteArray pcm);
    bool writeAll(int fd, const char *data, int size);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<qint64> m_written{0};
    std::atomic<int> m_error{0};
};
