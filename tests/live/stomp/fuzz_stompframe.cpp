// Fuzz target: the STOMP frame parser and writer, and the SEND body.
#include "QZrWebStompClient.h"
#include "StompFrame.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Frames whose text survives being written and read again: the writer
// escapes header names and values, but not the command; a CR that ends a
// line is read as part of the line end; and a content-length that does not
// match the body cuts or extends the body when read again.
bool RoundTrips(const StompFrame &frame)
{
    if (frame.Command().isEmpty() || frame.Command().contains('\r') || frame.Command() == "CONNECT"
        || frame.Command() == "CONNECTED") {
        return false;
    }
    const QByteArray length = frame.Header("content-length");
    bool ok = false;
    const int value = length.toInt(&ok);
    const bool digitsOnly = !length.isEmpty() && std::all_of(length.begin(), length.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    return !frame.Headers().contains("content-length") || !digitsOnly || !ok || value == frame.Body().size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    const StompFrame frame(bytes);
    const QByteArray text = frame.Serialize();
    if (RoundTrips(frame)) {
        QByteArray wire = text;
        wire += '\0';
        Check(StompFrame(wire) == frame);
    }
    const StompFrame fromCString(bytes.constData());
    Q_UNUSED(fromCString);
    StompFrame::SplitLines(bytes, '\n');

    const QString message = QString::fromUtf8(bytes.constData(), bytes.size());
    const QByteArray body = QZrWebStompClient::MessageBody(message);
    Check(!body.contains('\0'));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    Check(error.error == QJsonParseError::NoError);
    Check(document.object().value(QStringLiteral("message")).toString() == message);
    return 0;
}
