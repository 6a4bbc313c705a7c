// Any body as a translation reply.
#include "QTranslateEngine.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZRASR::QTranslateEngine::ParseTranslation(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
