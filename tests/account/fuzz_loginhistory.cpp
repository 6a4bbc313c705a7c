// Any bytes as the login history file.
#include "FuzzTempPath.h"
#include "LoginHistory.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
QString g_path;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string folder = FuzzTempPattern("loginhistory");
    // mkdtemp replaces the pattern inside folder with the name it created, so the lines below use
    // the real path.
    if (!mkdtemp(folder.data()))
        abort();
    qputenv("XDG_CONFIG_HOME", folder.c_str());
    g_path = QString::fromStdString(folder) + QStringLiteral("/loginhistory.dat");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(g_path);
    // Truncating keeps the tail of a longer earlier input out of this one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    // Closing flushes the buffered bytes, so that Load finds the whole input on disk.
    file.close();

    LoginHistory history(g_path);
    history.Load();
    LoginRecord newest;
    history.GetNewest(newest);
    return 0;
}
