/*
 * Scans the raw bytes once before Qt's parser may see them, keeping one Frame for each open object
 * or array. ReadString() steps over whole strings, so brackets and commas inside them never touch
 * the stack, and it decodes those that are member names. ParseObject() builds on Parse(), which
 * runs Check() first and calls Qt only after Accepted.
 */
#include "BoundedJson.h"

#include <QJsonParseError>
#include <QSet>
#include <QString>

#include <vector>

namespace {

// One open bracket. The names are kept per object, so {"a":{"a":1}} passes: the two names lie in
// different frames.
struct Frame
{
    bool object = false;
    bool expectKey = false;
    QSet<QString> keys;
};

// Returns -1 for anything but a hexadecimal digit, which lets ReadString() refuse the escape.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the string that opens at bytes[i] (a quote) and leaves i on its
// closing quote. When `text` is given, it receives the string as Qt's parser
// would decode it (raw UTF-8 runs and escapes), so that two spellings of one
// name compare equal. Stops on a raw control character, which JSON allows
// only escaped.
enum class StringEnd { Closed, Unterminated, BadEscape, ControlCharacter };

StringEnd ReadString(const QByteArray &bytes, int &i, QString *text)
{
    const int n = bytes.size();
    const char *data = bytes.constData();
    int runStart = ++i;
    for (; i < n; ++i) {
        const char c = data[i];
        if (c == '"') {
            if (text)
                text->append(QString::fromUtf8(data + runStart, i - runStart));
            return StringEnd::Closed;
        }
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
        // and pass for control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return StringEnd::ControlCharacter;
        if (c != '\\')
            continue;
        if (text)
            text->append(QString::fromUtf8(data + runStart, i - runStart));
        if (++i >= n)
            return StringEnd::Unterminated;
        switch (data[i]) {
        case '"': case '\\': case '/':
            if (text)
                text->append(QLatin1Char(data[i]));
            break;
        case 'b': if (text) text->append(QLatin1Char('\b')); break;
        case 'f': if (text) text->append(QLatin1Char('\f')); break;
        case 'n': if (text) text->append(QLatin1Char('\n')); break;
        case 'r': if (text) text->append(QLatin1Char('\r')); break;
        case 't': if (text) text->append(QLatin1Char('\t')); break;
        case 'u': {
            // i is on the 'u' here, so the last of the four digits is at i + 4 and must lie inside
            // the input.
            if (i + 4 >= n)
                return StringEnd::Unterminated;
            int unit = 0;
            for (int k = 1; k <= 4; ++k) {
                const int digit = HexValue(data[i + k]);
                if (digit < 0)
                    return StringEnd::BadEscape;
                unit = unit * 16 + digit;
            }
            if (text)
                text->append(QChar(ushort(unit)));
            i += 4;
            break;
        }
        default:
            return StringEnd::BadEscape;
        }
        // The next raw run starts after the escape, whose own characters must not be copied as
        // text.
        runStart = i + 1;
    }
    return StringEnd::Unterminated;
}

} // namespace

BoundedJson::Verdict BoundedJson::Check(const QByteArray &bytes, int maxBytes, int maxDepth)
{
    if (bytes.size() > maxBytes)
        return Verdict::TooLarge;

    std::vector<Frame> stack;
    const int n = bytes.size();
    for (int i = 0; i < n; ++i) {
        switch (bytes.at(i)) {
        case '"': {
            // A string is a name only directly after '{' or after a comma in the innermost object.
            // Values and array elements are skipped without decoding.
            const bool isKey = !stack.empty() && stack.back().object && stack.back().expectKey;
            QString key;
            const StringEnd end = ReadString(bytes, i, isKey ? &key : nullptr);
            if (end == StringEnd::ControlCharacter)
                return Verdict::ControlCharacter;
            if (end != StringEnd::Closed)
                return Verdict::Malformed;
            if (isKey) {
                Frame &frame = stack.back();
                frame.expectKey = false;
                if (frame.keys.contains(key))
                    return Verdict::DuplicateKey;
                frame.keys.insert(key);
            }
            break;
        }
        case '{':
        case '[':
            // Tested before the push: with a bound of 64 the 64th nested bracket is accepted and
            // the 65th refused.
            if (int(stack.size()) >= maxDepth)
                return Verdict::TooDeep;
            stack.emplace_back();
            stack.back().object = bytes.at(i) == '{';
            stack.back().expectKey = stack.back().object;
            break;
        case '}':
        case ']':
            // Only a closer with nothing open is refused here. A mismatched pair such as "[}"
            // passes, as do brackets left open at the end; Qt's parser rejects both.
            if (stack.empty())
                return Verdict::Malformed;
            stack.pop_back();
            break;
        case ',':
            if (!stack.empty() && stack.back().object)
                stack.back().expectKey = true;
            break;
        default:
            break;
        }
    }
    return Verdict::Accepted;
}

std::optional<QJsonDocument> BoundedJson::Parse(const QByteArray &bytes, int maxBytes, int maxDepth)
{
    if (Check(bytes, maxBytes, maxDepth) != Verdict::Accepted)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return document;
}

std::optional<QJsonObject> BoundedJson::ParseObject(const QByteArray &bytes, int maxBytes, int maxDepth)
{
    const std::optional<QJsonDocument> document = Parse(bytes, maxBytes, maxDepth);
    if (!document || !document->isObject())
        return std::nullopt;
    return document->object();
}
