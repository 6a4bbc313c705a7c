/*
 * Feeds PCM into a FIFO from a worker thread at the pace of real time. The caller's thread opens
 * the FIFO and hands the descriptor to the worker, which closes it; progress, error and stop
 * request pass between them through atomics.
 */
#include "SpeechFeeder.h"

#include <QFile>

#include <chrono>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <unistd.h>

SpeechFeeder::~SpeechFeeder()
{
    stop();
}

bool SpeechFeeder::start(const QString &fifoPath, const QByteArray &pcm)
{
    // Assigning to a thread that is still joinable would terminate the program.
    stop();
    // Non-blocking, so that neither the open nor a write can hang the test:
    // without a reader the open fails at once.
    const int fd = ::open(QFile::encodeName(fifoPath).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    // The stop() above left this true, which would end the new run at once.
    m_stop = false;
    m_finished = false;
    m_written = 0;
    m_error = 0;
    m_thread = std::thread(&SpeechFeeder::run, this, fd, pcm);
    return true;
}

void SpeechFeeder::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

QString SpeechFeeder::errorText() const
{
    const int error = m_error;
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

void SpeechFeeder::run(int fd, QByteArray pcm)
{
    // A reader that goes away gives EPIPE on this thread, not a SIGPIPE
    // that would end the test.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    // Due times count from the beginning, so delays don't add up: 80000 bytes go as 32000, 32000
    // and 16000 at 0, 1 and 2 seconds.
    for (int offset = 0, second = 0; offset < pcm.size() && !m_stop; offset += BytesPerSecond, ++second) {
        while (!m_stop && Clock::now() < begin + std::chrono::seconds(second))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!writeAll(fd, pcm.constData() + offset, qMin(BytesPerSecond, pcm.size() - offset)))
            break;
    }
    ::close(fd);
    // Also set after an error or a stop, so it doesn't prove that everything was written.
    m_finished = true;
}

bool SpeechFeeder::writeAll(int fd, const char *data, int size)
{
    while (size > 0 && !m_stop) {
        pollfd entry{fd, POLLOUT, 0};
        // The timeout lets the loop notice m_stop while the FIFO stays full.
        const int ready = ::poll(&entry, 1, 100);
        if (ready < 0 && errno != EINTR) {
            m_error = errno;
            return false;
        }
        if (ready <= 0)
            continue;
        const ssize_t done = ::write(fd, data, size_t(size));
        if (done < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        // A non-blocking write may take only part of the data.
        data += done;
        size -= int(done);
        m_written += done;
    }
    return size == 0;
}
