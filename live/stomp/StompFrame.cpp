/*
 * Turns raw bytes into a STOMP frame and a frame back into bytes. The parsing constructor first
 * bounds the frame, from the skipped leading line ends to the first NUL, then finds the blank
 * line, cuts what precedes it into command and headers, and settles the body last because a header
 * may give its length. Both directions ask EscapesHeaders, which reads the command, so the command
 * must be set before any header is handled.
 */
#include "StompFrame.h"

#include <limits>

namespace {

// Index just past the line feeds (LF or CR LF) that start at pos.
int SkipLineEnds(const QByteArray& data, int pos)
{
    while (pos < data.size()) {
        if (data.at(pos) == '\n')
            ++pos;
        else if (data.at(pos) == '\r' && pos + 1 < data.size() && data.at(pos + 1) == '\n')
            pos += 2;
        else
            break;
    }
    return pos;
}

// A content-length value: decimal digits only, within an int.
bool ReadLength(const QByteArray& text, int* length)
{
    // Ten digits are enough for the largest int, 2147483647, and even 9999999999 fits a qint64, so
    // the range check below sees an exact value. On failure length is left untouched.
    if (text.isEmpty() || text.size() > 10)
        return false;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > std::numeric_limits<int>::max())
        return false;
    *length = int(value);
    return true;
}

} // namespace

StompFrame::StompFrame(const char* text)
    : StompFrame(QByteArray(text ? text : ""))
{
}

StompFrame::StompFrame(const QByteArray& data)
{
    const int start = SkipLineEnds(data, 0);
    int end = data.indexOf('\0', start);
    if (end < 0)
        end = data.size();

    // The first empty line (LF LF, or LF CR LF) ends the headers.
    int headersEnd = end;
    int bodyStart = -1;
    // For A LF b:c LF LF hi, the line feed at 1 is passed over; the one at 5 has another behind
    // it, so the headers end at 6 and the body starts at 7. The bound on end keeps bytes after the
    // NUL from passing as the blank line.
    for (int lf = data.indexOf('\n', start); lf >= 0 && lf + 1 < end; lf = data.indexOf('\n', lf + 1)) {
        if (data.at(lf + 1) == '\n') {
            bodyStart = lf + 2;
        } else if (data.at(lf + 1) == '\r' && lf + 2 < end && data.at(lf + 2) == '\n') {
            bodyStart = lf + 3;
        } else {
            continue;
        }
        headersEnd = lf + 1;
        break;
    }

    QList<QByteArray> lines;
    for (QByteArray line : SplitLines(data.mid(start, headersEnd - start), '\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
    }

    QByteArray looseBody;
    if (bodyStart < 0) {
        if (lines.size() < 2)
            return;
        // Taken out of the list so that it is not read as a header too: the lines A, b:c and hi
        // give one header and the body hi.
        looseBody = lines.takeLast();
    }
    if (lines.isEmpty())
        return;

    const QByteArray& first = lines.first();
    const int colon = first.indexOf(':');
    m_command = colon < 0 ? first : first.left(colon);
    const bool unescape = EscapesHeaders();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        // Split before unescaping: a \c in the name would otherwise become a colon and move the
        // cut. Later colons stay in the value, so x:a:b gives a:b.
        const int split = line.indexOf(':');
        QByteArray name = split < 0 ? line : line.left(split);
        QByteArray value = split < 0 ? line : line.mid(split + 1);
        if (unescape) {
            name = UnescapeHeader(name);
            value = UnescapeHeader(value);
        }
        m_headers.insert(name, value);
    }

    if (bodyStart < 0) {
        m_body = looseBody;
        return;
    }
    int length = 0;
    // Measured against all the data, not up to end, so that a body may hold NULs: with
    // content-length 3, the bytes a NUL b are taken whole. A missing, malformed or too large
    // length falls back to the first NUL.
    if (ReadLength(m_headers.value(QByteArrayLiteral("content-length")), &length)
        && length <= data.size() - bodyStart) {
        m_body = data.mid(bodyStart, length);
    } else {
        m_body = data.mid(bodyStart, qMax(0, end - bodyStart));
    }
}

StompFrame::StompFrame(const QByteArray& command, const HeaderMap& headers, const QByteArray& body)
    : m_headers(headers)
    , m_body(body)
    , m_command(command)
{
}

QByteArray StompFrame::Serialize() const
{
    const bool escape = EscapesHeaders();
    QByteArray text = m_command;
    text += '\n';
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it) {
        text += escape ? EscapeHeader(it.key()) : it.key();
        text += ':';
        text += escape ? EscapeHeader(it.value()) : it.value();
        text += '\n';
    }
    text += '\n';
    text += m_body;
    return text;
}

QList<QByteArray> StompFrame::SplitLines(const QByteArray& text, char delimiter)
{
    QList<QByteArray> pieces;
    bool bodyMode = false;
    int pos = 0;
    for (;;) {
        if (bodyMode) {
            pieces.append(text.mid(pos));
            break;
        }
        int found = text.indexOf(delimiter, pos);
        if (found < 0)
            found = text.size();
        const QByteArray piece = text.mid(pos, found - pos);
        if (piece.isEmpty())
            bodyMode = true;
        else
            pieces.append(piece);
        pos = found + 1;
        // Reaching the end stops the loop even after an empty piece: a LF gives only a, while a LF
        // LF gives a and an empty rest.
        if (found >= text.size() || pos > text.size())
            break;
    }
    return pieces;
}

QByteArray StompFrame::EscapeHeader(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case ':':
            out += "\\c";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

QByteArray StompFrame::UnescapeHeader(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        // Both characters are consumed together, so \\n becomes a backslash and an n, not a line
        // feed.
        switch (text.at(i + 1)) {
        case '\\':
            out += '\\';
            ++i;
            break;
        case 'n':
            out += '\n';
            ++i;
            break;
        case 'r':
            out += '\r';
            ++i;
            break;
        case 'c':
            out += ':';
            ++i;
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// The two frames of the connection handshake are written and read as they
// stand, so that a 1.0 peer reads them too.
bool StompFrame::EscapesHeaders() const
{
    return m_command != "CONNECT" && m_command != "CONNECTED";
}
