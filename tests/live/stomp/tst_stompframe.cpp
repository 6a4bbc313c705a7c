/*
 * Checks StompFrame without a socket: its line splitter, parser, writer and header escaping. Most
 * tests are driven by tables, in which a slot ending in _data supplies the rows for the slot it is
 * named after. The tables pin exact bytes in one direction at a time. The last test then feeds the
 * writer's output back to the parser for thousands of generated frames, so a change to one side
 * that the other doesn't follow shows up there.
 */
#include "StompFrame.h"

#include <QRandomGenerator>
#include <QTest>

using Headers = StompFrame::HeaderMap;
using Pieces = QList<QByteArray>;

// addColumn and QFETCH pass values through Qt's metatype system, which needs this for the header
// map. The byte array list used by Pieces is already known to Qt. The macro has to stand at global
// scope, hence outside the namespace below.
Q_DECLARE_METATYPE(Headers)

namespace {

// A literal with every byte it holds, NULs included.
template <size_t N>
QByteArray Raw(const char (&text)[N])
{
    // N counts the NUL the compiler adds, so one is taken off: Raw("\0\n") has N = 3 and gives 2
    // bytes. Passing the length explicitly is what keeps embedded NULs, as a plain C string
    // conversion would stop at the first.
    return QByteArray(text, int(N) - 1);
}

} // namespace

class TestStompFrame : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the _data slot first, then the slot it belongs to once per row.
    void splitLines_data();
    void splitLines();
    void parse_data();
    void parse();
    void parseStopsAtNulOfCString();
    void serialize_data();
    void serialize();
    void headerEscaping_data();
    void headerEscaping();
    void parseReadsWhatSerializeWrites();
};

// The rows fix this rule: pieces are cut at the delimiter up to the first empty line, that line is
// dropped, and what follows is one uncut piece. So "a\n\nx\n\ny\n" gives "a" and "x\n\ny\n".
// Without an empty line there is no such rest, and a delimiter at the end adds no piece.
void TestStompFrame::splitLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Pieces>("pieces");

    QTest::newRow("empty") << QByteArray() << Pieces();
    QTest::newRow("one line") << QByteArray("abc") << Pieces{"abc"};
    QTest::newRow("lines without empty line") << QByteArray("a\nb\n") << Pieces{"a", "b"};
    QTest::newRow("empty line, empty rest") << QByteArray("a\nb\n\n") << Pieces{"a", "b", ""};
    QTest::newRow("rest keeps blank lines") << QByteArray("a\n\nx\n\ny\n") << Pieces{"a", "x\n\ny\n"};
    QTest::newRow("leading empty line") << QByteArray("\na\nb") << Pieces{"a\nb"};
    // An empty line with nothing after it still yields an empty rest, so this gives one piece
    // where empty input gives none.
    QTest::newRow("lone delimiter") << QByteArray("\n") << Pieces{""};
}

void TestStompFrame::splitLines()
{
    QFETCH(QByteArray, text);
    QFETCH(Pieces, pieces);
    QCOMPARE(StompFrame::SplitLines(text, '\n'), pieces);
}

// Rows for the parser: what counts as the command, where headers stop, and where the body ends.
void TestStompFrame::parse_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");

    const QByteArray json = R"({"message":"LoginFinish","fromUser":"3"})";
    const Headers two{{"destination", "/topic/conference/source/7"}, {"subscription", "0"}};

    QTest::newRow("message") << "MESSAGE\ndestination:/topic/conference/source/7\nsubscription:0\n\n" + json
            + QByteArray(1, '\0')
                             << QByteArray("MESSAGE") << two << json;
    QTest::newRow("body with blank lines taken whole")
        << QByteArray("MESSAGE\na:1\n\nline1\n\n\nline2\n") << QByteArray("MESSAGE") << Headers{{"a", "1"}}
        << QByteArray("line1\n\n\nline2\n");
    // The last piece from the splitter is taken as the body, even if it looks like a header. With
    // no empty line, "k:v" therefore lands in the body and the headers stay empty.
    QTest::newRow("no empty line: last line is the body")
        << QByteArray("MESSAGE\nk:v") << QByteArray("MESSAGE") << Headers() << QByteArray("k:v");
    QTest::newRow("no empty line, lines between are headers")
        << QByteArray("MESSAGE\na:1\nk:v\n") << QByteArray("MESSAGE") << Headers{{"a", "1"}} << QByteArray("k:v");
    // The value starts after the first colon, a line without a colon serves as both name and
    // value, and the last of several equal names wins.
    QTest::newRow("colons in value, no colon, repeated name")
        << QByteArray("SEND\na:b:c\nabc\nx:1\nx:2\n\n") << QByteArray("SEND")
        << Headers{{"a", "b:c"}, {"abc", "abc"}, {"x", "2"}} << QByteArray();
    QTest::newRow("command up to its colon") << QByteArray("MESSAGE:extra\n\nbody") << QByteArray("MESSAGE")
                                             << Headers() << QByteArray("body");
    QTest::newRow("lone heart-beat") << QByteArray("\n") << QByteArray() << Headers() << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray() << Headers() << QByteArray();
    // A lone piece doesn't count as a command: the whole frame comes out empty.
    QTest::newRow("single line") << QByteArray("MESSAGE") << QByteArray() << Headers() << QByteArray();
    QTest::newRow("heart-beats before the command")
        << "\n\r\n\nMESSAGE\nsubscription:0\n\n" + json + QByteArray(1, '\0') << QByteArray("MESSAGE")
        << Headers{{"subscription", "0"}} << json;
    QTest::newRow("CR LF line ends") << "MESSAGE\r\ndestination:/topic/conference/source/7\r\nsubscription:0\r\n\r\n"
            + json + QByteArray(1, '\0')
                                     << QByteArray("MESSAGE") << two << json;
    // The CR is dropped from the line ends of the command and headers, but the body is passed on
    // byte for byte.
    QTest::newRow("CR kept in the body") << QByteArray("MESSAGE\r\n\r\na\r\nb") << QByteArray("MESSAGE")
                                         << Headers() << QByteArray("a\r\nb");
    QTest::newRow("trailing line feed after NUL")
        << "MESSAGE\nsubscription:0\n\n" + json + Raw("\0\n") << QByteArray("MESSAGE")
        << Headers{{"subscription", "0"}} << json;
    // The five bytes are a, b, NUL, c, d. The given length outranks the NUL inside them, and the
    // NUL and line feed behind them are ignored.
    QTest::newRow("content-length keeps a NUL in the body")
        << Raw("MESSAGE\ncontent-length:5\n\nab\0cd\0\n") << QByteArray("MESSAGE")
        << Headers{{"content-length", "5"}} << Raw("ab\0cd");
    // Only two bytes precede the NUL, so a length of 99 can't be met and the body falls back to
    // ending at the NUL, which gives "ab". The header itself is kept as received.
    QTest::newRow("content-length beyond the data: up to the NUL")
        << Raw("MESSAGE\ncontent-length:99\n\nab\0cd") << QByteArray("MESSAGE")
        << Headers{{"content-length", "99"}} << QByteArray("ab");
    QTest::newRow("content-length not a number")
        << Raw("MESSAGE\ncontent-length:-1\n\nab\0") << QByteArray("MESSAGE")
        << Headers{{"content-length", "-1"}} << QByteArray("ab");
    QTest::newRow("NUL ends the frame") << Raw("MESSAGE\na:1\n\nbody\0MESSAGE\nb:2\n\nmore")
                                        << QByteArray("MESSAGE") << Headers{{"a", "1"}} << QByteArray("body");
    // The NUL cuts the data before it is split, leaving "MESSAGE\na:1". That has no empty line, so
    // "a:1" becomes the body.
    QTest::newRow("NUL inside the headers") << Raw("MESSAGE\na:1\0\nb:2\n\nbody")
                                            << QByteArray("MESSAGE") << Headers() << QByteArray("a:1");
    QTest::newRow("escaped header unescaped") << QByteArray("MESSAGE\nk\\cey:a\\nb\\rc\\\\d\\ce\\q\n\n")
                                              << QByteArray("MESSAGE") << Headers{{"k:ey", "a\nb\rc\\d:e\\q"}}
                                              << QByteArray();
    // STOMP 1.2 exempts this command from header escaping, so the backslash and the c after it are
    // ordinary text.
    QTest::newRow("CONNECTED is not unescaped") << QByteArray("CONNECTED\nversion:1.2\nserver:x\\cy\n\n")
                                                << QByteArray("CONNECTED")
                                                << Headers{{"server", "x\\cy"}, {"version", "1.2"}} << QByteArray();
}

void TestStompFrame::parse()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, command);
    QFETCH(Headers, headers);
    QFETCH(QByteArray, body);

    const StompFrame frame(data);
    QCOMPARE(frame.Command(), command);
    QCOMPARE(frame.Headers(), headers);
    QCOMPARE(frame.Body(), body);
}

// The constructor from a C string sees the text up to its first NUL, and a null pointer gives the
// same frame as no data. The cast selects that constructor.
void TestStompFrame::parseStopsAtNulOfCString()
{
    const StompFrame frame("MESSAGE\na:1\n\nbody\0ignored");
    QCOMPARE(frame, StompFrame("MESSAGE", Headers{{"a", "1"}}, "body"));
    QCOMPARE(StompFrame(static_cast<const char *>(nullptr)), StompFrame());
}

// The expected text has no closing NUL: Serialize leaves it out, and whoever sends the frame has
// to append it.
void TestStompFrame::serialize_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("text");

    // Inserted with id first, yet written with destination first: the output follows the map's
    // order, not the order of insertion.
    Headers subscribe;
    subscribe.insert("id", "0");
    subscribe.insert("destination", "/topic/conference/source/7");
    QTest::newRow("subscribe, headers in name order")
        << QByteArray("SUBSCRIBE") << subscribe << QByteArray()
        << QByteArray("SUBSCRIBE\ndestination:/topic/conference/source/7\nid:0\n\n");
    QTest::newRow("connect") << QByteArray("CONNECT") << Headers{{"accept-version", "1.2"}} << QByteArray()
                             << QByteArray("CONNECT\naccept-version:1.2\n\n");
    QTest::newRow("body") << QByteArray("SEND") << Headers{{"destination", "/a/1"}} << QByteArray("{\n}")
                          << QByteArray("SEND\ndestination:/a/1\n\n{\n}");
    // Names sort by byte value, so B (0x42) comes before a (0x61) and b (0x62).
    QTest::newRow("byte order of names") << QByteArray("SEND") << Headers{{"b", "2"}, {"B", "1"}, {"a", "3"}}
                                         << QByteArray() << QByteArray("SEND\nB:1\na:3\nb:2\n\n");
    QTest::newRow("hostile values escaped")
        << QByteArray("SEND") << Headers{{"destination", "/x\nevil:1\r\n\\:"}} << QByteArray()
        << QByteArray("SEND\ndestination:/x\\nevil\\c1\\r\\n\\\\\\c\n\n");
    QTest::newRow("no command, no headers") << QByteArray() << Headers() << QByteArray() << QByteArray("\n\n");
}

void TestStompFrame::serialize()
{
    QFETCH(QByteArray, command);
    QFETCH(Headers, headers);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, text);
    QCOMPARE(StompFrame(command, headers, body).Serialize(), text);
}

// Each row is used in both directions, so a pair must be an exact inverse. Bytes outside the four
// special characters, UTF-8 included, pass unchanged.
void TestStompFrame::headerEscaping_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("escaped");

    QTest::newRow("digits") << QByteArray("1234567") << QByteArray("1234567");
    QTest::newRow("destination") << QByteArray("/topic/a.b-c_d") << QByteArray("/topic/a.b-c_d");
    QTest::newRow("specials") << QByteArray("a:b\\c\nd\re") << QByteArray("a\\cb\\\\c\\nd\\re");
    QTest::newRow("utf-8") << QByteArray("直播") << QByteArray("直播");
}

void TestStompFrame::headerEscaping()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, escaped);
    QCOMPARE(StompFrame::EscapeHeader(plain), escaped);
    QCOMPARE(StompFrame::UnescapeHeader(escaped), plain);
}

// Any frame with a non-empty command and a body without NUL comes back as it
// was written, whatever its header names and values hold.
void TestStompFrame::parseReadsWhatSerializeWrites()
{
    // The fixed seed makes each run produce the same frames, so the round number in a failure is
    // enough to reproduce it.
    QRandomGenerator random(20261217);
    // Holds the four characters that need escaping, and bytes above 0x7f that are picked singly,
    // so the text may be invalid UTF-8. No name built from it can spell content-length, which
    // leaves the closing NUL to mark the end of the body.
    const QByteArray alphabet = Raw("ab:\\\n\r \x01\xe7\x9b\xb4-./0123456789");
    const auto randomText = [&](int maxLength, bool allowNul) {
        QByteArray text;
        // bounded() excludes its upper end, so a maxLength of 6 gives lengths from 0 to 6.
        const int length = random.bounded(maxLength + 1);
        for (int i = 0; i < length; ++i) {
            const int pick = random.bounded(alphabet.size() + (allowNul ? 1 : 0));
            text += pick < alphabet.size() ? alphabet.at(pick) : '\0';
        }
        return text;
    };
    for (int round = 0; round < 2000; ++round) {
        Headers headers;
        const int count = random.bounded(5);
        for (int i = 0; i < count; ++i) {
            QByteArray name = randomText(6, false);
            if (name.isEmpty())
                name = "n";
            headers.insert(name, randomText(12, false));
        }
        // No content-length is written, so a NUL in the body would end the frame early and the
        // comparison would fail.
        QByteArray body = randomText(40, false);
        body.replace('\0', 'z');
        // Both commands have their headers unescaped when read. CONNECTED would not come back
        // equal, as the parser leaves its escapes alone.
        const QByteArray command = round % 2 ? QByteArray("SEND") : QByteArray("MESSAGE");
        const StompFrame frame(command, headers, body);
        QByteArray wire = frame.Serialize();
        wire += '\0';
        const StompFrame parsed(wire);
        if (parsed != frame) {
            // Printed as hex because the bytes include control characters and the closing NUL.
            QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(QString::fromLatin1(wire.toHex()))));
        }
    }
}

QTEST_APPLESS_MAIN(TestStompFrame)
#include "tst_stompframe.moc"
