// Fuzz target: what the live-service client makes of a text message from
// the service, the frame and its JSON body together. No crash, no leak (the
// fuzz run checks for leaks after every input), no hang.
#include "QZrWebStompClient.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // As the socket hands a text message over: decoded, then UTF-8 again.
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    for (const QByteArray &frame : {text.toUtf8(), bytes}) {
        const std::optional<QZrWebStompClient::ConferenceMessage> received = QZrWebStompClient::ReadMessage(frame);
        if (received && received->message.isEmpty())
            std::abort();
    }
    return 0;
}
