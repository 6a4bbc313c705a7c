#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

// The one way a message from a server becomes JSON. Before Qt's parser sees
// the bytes, they are checked against a size and a nesting bound, and an
// object that names a member twice is refused: Qt 5.15 keeps the memory of
// the value it replaces, so a server repeating such messages could make the
// program grow without end. A raw control character (U+0000 to U+001F)
// inside a string is refused as well: JSON allows it only escaped, and Qt
// reads a member name only up to a raw NUL, so two names that differ after
// one are one name to Qt and leak the same way. What is refused yields no
// document, exactly like malformed JSON.
class BoundedJson
{
public:
    static constexpr int kDefaultMaxBytes = 1 << 20;
    static constexpr int kDefaultMaxDepth = 64;

    enum class Verdict {
        Accepted,
        TooLarge,
        TooDeep,
        DuplicateKey,
        ControlCharacter,
        Malformed,
    };

    // Checks the bounds and the member names only; the grammar is left to
    // Qt's parser, so Accepted does not mean the text is valid JSON.
    static Verdict Check(const QByteArray &bytes, int maxBytes = kDefaultMaxBytes,
                         int maxDepth = kDefaultMaxDepth);

    // The document, or none for input that is refused or no JSON at all.
    static std::optional<QJsonDocument> Parse(const QByteArray &bytes, int maxBytes = kDefaultMaxBytes,
                                              int maxDepth = kDefaultMaxDepth);
    // The document's object, or none when the document is anything else.
    static std::optional<QJsonObject> ParseObject(const QByteArray &bytes, int maxBytes = kDefaultMaxBytes,
                                                  int maxDepth = kDefaultMaxDepth);
};
