// Opening any text as a sealed login token, under a key made once in a
// private temporary configuration folder.
#include "FuzzTempPath.h"
#include "TokenProtection.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string folder = FuzzTempPattern("sealedtoken");
    if (!mkdtemp(folder.data()))
        abort();
    qputenv("XDG_CONFIG_HOME", folder.c_str());
    QString sealed;
    if (!ProtectToken(QStringLiteral("seed"), &sealed))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), int(size));
    QString token;
    UnprotectToken(text, &token);
    // The prefix is enough to make a valid sealed text out of any rest.
    UnprotectToken(QLatin1String(kProtectedTokenPrefix) + text, &token);
    return 0;
}
