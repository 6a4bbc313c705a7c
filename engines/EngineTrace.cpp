#include "EngineTrace.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZRASR {

namespace {

struct TraceState
{
    QMutex mutex;
    QFile file;
    int users = 0;
};

TraceState &State()
{
    static TraceState state;
    return state;
}

} // namespace

QString EngineTrace::FileName()
{
    return QStringLiteral("log.txt");
}

void EngineTrace::Acquire()
{
    TraceState &state = State();
    const QMutexLocker lock(&state.mutex);
    ++state.users;
    state.file.close();

    const QByteArray path = QFile::encodeName(QDir::current().absoluteFilePath(FileName()));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return;
    // An existing file keeps its old mode through open(); narrow it.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    if (!state.file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
        ::close(fd);
}

void EngineTrace::Release()
{
    TraceState &state = State();
    const QMutexLocker lock(&state.mutex);
    if (state.users > 0 && --state.users == 0)
        state.file.close();
}

void EngineTrace::WriteLine(const QString &line)
{
    TraceState &state = State();
    const QMutexLocker lock(&state.mutex);
    if (!state.file.isOpen())
        return;
    state.file.write(line.toUtf8() + '\n');
    state.file.flush();
}

} // namespace ZRASR
