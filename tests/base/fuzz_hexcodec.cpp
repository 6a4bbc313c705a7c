// Hexadecimal decoding of any text, and the round trip of any bytes.
#include "AppUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QByteArray decoded = HexToBytes(bytes);
    if (decoded.size() > bytes.size() / 2)
        abort();
    if (HexToBytes(bytes.toHex()) != bytes)
        abort();
    return 0;
}
