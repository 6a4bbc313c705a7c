// Any bytes through the bounded parser: no crash, no leak, and whatever it
// accepts is a document Qt's own parser gives as well.
#include "BoundedJson.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const std::optional<QJsonDocument> document = BoundedJson::Parse(bytes);
    if (document && *document != QJsonDocument::fromJson(bytes))
        abort();
    return 0;
}
