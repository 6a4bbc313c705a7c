// Any text as the update manifest.
#include "QUpdate.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QUpdate::FindUpdateUrl(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
