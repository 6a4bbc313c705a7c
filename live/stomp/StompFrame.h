#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

// One STOMP 1.2 frame: command, headers and body, all as 8-bit (UTF-8) text.
//
// Headers are kept in ascending byte order of their names, which is also the
// order Serialize() writes them in. Header names and values are held
// unescaped; Serialize() escapes them and the parser unescapes them as
// STOMP 1.2 asks for every command except CONNECT and CONNECTED.
class StompFrame
{
public:
    using HeaderMap = QMap<QByteArray, QByteArray>;

    StompFrame() = default;

    // Parses a frame from NUL-terminated text.
    explicit StompFrame(const char* text);

    // Parses one received frame of its real length. Line feeds before the
    // command (the peer's heart-beats) are skipped and lines may end in LF or
    // CR LF. The body ends at the first NUL, or is exactly content-length
    // bytes when that header says so and the data holds them. In text
    // without an empty line the last line is taken as the body; fewer than
    // two lines then give an empty frame. A repeated header name keeps its
    // last value.
    explicit StompFrame(const QByteArray& data);

    StompFrame(const QByteArray& command, const HeaderMap& headers, const QByteArray& body = QByteArray());

    // Command, LF, "name:value" LF per header, LF, body. No terminating NUL:
    // the sender appends it.
    QByteArray Serialize() const;

    // The non-empty pieces of text before its first empty piece, then one
    // piece holding everything after that empty piece's delimiter (possibly
    // empty). Text without an empty piece yields only its non-empty pieces.
    static QList<QByteArray> SplitLines(const QByteArray& text, char delimiter);

    // STOMP 1.2 header escaping: "\\" "\n" "\r" ":" become "\\\\" "\\n"
    // "\\r" "\\c". Unescaping keeps an unknown escape sequence as it stands.
    static QByteArray EscapeHeader(const QByteArray& text);
    static QByteArray UnescapeHeader(const QByteArray& text);

    const QByteArray& Command() const { return m_command; }
    const HeaderMap& Headers() const { return m_headers; }
    QByteArray Header(const QByteArray& name) const { return m_headers.value(name); }
    const QByteArray& Body() const { return m_body; }

    bool operator==(const StompFrame& other) const
    {
        return m_command == other.m_command && m_headers == other.m_headers && m_body == other.m_body;
    }
    bool operator!=(const StompFrame& other) const { return !(*this == other); }

private:
    bool EscapesHeaders() const;

    HeaderMap m_headers;
    QByteArray m_body;
    QByteArray m_command;
};
