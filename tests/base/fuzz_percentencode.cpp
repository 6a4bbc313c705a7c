// Percent-encoding of any text: only the unreserved characters and "%XX"
// come out, and decoding gives the UTF-8 bytes back.
#include "AppUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString encoded = PercentEncode(text);
    for (const QChar c : encoded) {
        const ushort u = c.unicode();
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
            || u == '-' || u == '.' || u == '_' || u == '~' || u == '%';
        if (!unreserved)
            abort();
    }
    if (QByteArray::fromPercentEncoding(encoded.toLatin1()) != text.toUtf8())
        abort();
    return 0;
}
