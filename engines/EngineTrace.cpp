/*
 * Keeps one trace file for the whole process, shared by the engines through a single mutex-guarded
 * state. Acquire() counts a user and starts an empty file, the write calls append to it, and the
 * last Release() closes it. Packets are first counted and turned into a line later, so each other
 * line flushes that count first to keep the file in order. Helpers that take a TraceState expect
 * its mutex to be held. A descriptor of -1 means closed, and lines are then dropped.
 */
#include "EngineTrace.h"

#include "AppSettings.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZRASR {

namespace {

constexpr qint64 kDefaultMaxBytes = 16 * 1024 * 1024;
constexpr int kDefaultSummaryMs = 10000;
// Room for at least a few lines, whatever the setting says.
constexpr qint64 kMinMaxBytes = 4096;

struct TraceState
{
    QMutex mutex;
    int fd = -1;
    int users = 0;
    qint64 size = 0;
    qint64 maxBytes = kDefaultMaxBytes;
    qint64 summaryMs = kDefaultSummaryMs;
    // Packets counted since the last packet line, all of one outcome.
    qint64 pendingPackets = 0;
    bool pendingSuccess = true;
    QElapsedTimer sincePacketLine;
};

TraceState &State()
{
    static TraceState state;
    return state;
}

// The name is resolved on each call, so it follows the current folder of that moment.
QByteArray PathOf(const QString &name)
{
    return QFile::encodeName(QDir::current().absoluteFilePath(name));
}

void CloseFile(TraceState &state)
{
    if (state.fd >= 0)
        ::close(state.fd);
    state.fd = -1;
    state.size = 0;
}

// Opens an empty trace. A link is not followed and anything but a plain
// file is left alone; the open does not wait on a FIFO.
void OpenFile(TraceState &state)
{
    CloseFile(state);
    const QByteArray path = PathOf(EngineTrace::FileName());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        qWarning("Engine trace: %s cannot be opened (%s); nothing is traced", path.constData(), strerror(errno));
        return;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        qWarning("Engine trace: %s is not a plain file; nothing is traced", path.constData());
        ::close(fd);
        return;
    }
    // Emptied only once it is known to be our plain file; an existing file
    // keeps its old mode through open(), so narrow it.
    if (::ftruncate(fd, 0) != 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        return;
    }
    // Stored only after the checks have passed; after a failed open the descriptor stays -1 and
    // WriteLineLocked() drops its lines.
    state.fd = fd;
}

void WriteRaw(TraceState &state, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(state.fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // The rest of the line is given up; size has counted just the bytes that were written.
        if (written <= 0)
            return;
        data += written;
        left -= written;
        state.size += written;
    }
}

void WriteLineLocked(TraceState &state, QByteArray line)
{
    if (state.fd < 0)
        return;
    line += '\n';
    // A line longer than the whole limit is cut so that it fits an empty file: with 4096 bytes
    // allowed, 4095 bytes of text and the line end remain.
    if (line.size() > state.maxBytes) {
        line.truncate(int(state.maxBytes) - 1);
        line += '\n';
    }
    if (state.size + line.size() > state.maxBytes) {
        const QByteArray current = PathOf(EngineTrace::FileName());
        const QByteArray rotated = PathOf(EngineTrace::RotatedFileName());
        ::close(state.fd);
        // OpenFile() begins with CloseFile(), which would otherwise close the same descriptor
        // number a second time.
        state.fd = -1;
        // rename() replaces a link at the rotated name, never its target.
        if (::rename(current.constData(), rotated.constData()) != 0)
            ::unlink(current.constData());
        OpenFile(state);
        if (state.fd < 0)
            return;
    }
    WriteRaw(state, line);
}

QByteArray PacketLine(bool success, qint64 count)
{
    QByteArray line = success ? QByteArrayLiteral("send audio success") : QByteArrayLiteral("send audio failed");
    if (count > 1)
        line += " (" + QByteArray::number(count) + " packets)";
    return line;
}

void FlushPackets(TraceState &state)
{
    if (state.pendingPackets == 0)
        return;
    const qint64 count = state.pendingPackets;
    state.pendingPackets = 0;
    WriteLineLocked(state, PacketLine(state.pendingSuccess, count));
}

} // namespace

QString EngineTrace::FileName()
{
    return QStringLiteral("log.txt");
}

QString EngineTrace::RotatedFileName()
{
    return QStringLiteral("log.txt.1");
}

void EngineTrace::Acquire()
{
    const qint64 maxBytes = AppSettings::Value(QStringLiteral("engines/trace_max_bytes"), kDefaultMaxBytes)
                                .toLongLong();
    const qint64 summaryMs = AppSettings::Int(QStringLiteral("engines/trace_packet_summary_ms"), kDefaultSummaryMs);

    TraceState &state = State();
    const QMutexLocker lock(&state.mutex);
    ++state.users;
    state.maxBytes = std::max(maxBytes, kMinMaxBytes);
    state.summaryMs = std::max<qint64>(summaryMs, 0);
    // Packets still counted belong to the text about to be emptied, so they are dropped rather
    // than written. The invalid timer makes the next packet write its line at once.
    state.pendingPackets = 0;
    state.sincePacketLine.invalidate();
    // The rotated copy belongs to the trace that ends here.
    ::unlink(PathOf(RotatedFileName()).constData());
    OpenFile(state);
}

void EngineTrace::Release()
{
    TraceState &state = State();
    const QMutexLocker lock(&state.mutex);
    // An extra call cannot take the count below zero. The flush has to come before the close, or
    // the last count would be lost.
    if (state.users > 0 && --state.users == 0) {
        FlushPackets(state);
        CloseFile(state);
    }
}

void EngineTrace::WriteLine(const QString &line)
{
    TraceState &state = State();
    const QMutexLocker lock(&state.mutex);
    FlushPackets(state);
    WriteLineLocked(state, line.toUtf8());
}

void EngineTrace::WritePacket(bool success)
{
    TraceState &state = State();
    const QMutexLocker lock(&state.mutex);
    // One line can report one outcome only, so a change from success to failure ends the running
    // count.
    if (state.pendingPackets > 0 && state.pendingSuccess != success)
        FlushPackets(state);
    state.pendingSuccess = success;
    ++state.pendingPackets;
    // With 10000 ms and a packet every 200 ms, the first packet is written alone, and the one at
    // 10 s writes "(50 packets)" for itself and the 49 before it.
    if (!state.sincePacketLine.isValid() || state.sincePacketLine.elapsed() >= state.summaryMs) {
        FlushPackets(state);
        state.sincePacketLine.start();
    }
}

} // namespace ZRASR
