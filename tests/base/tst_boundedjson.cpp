/*
 * Tests a JSON check that sorts input bytes into verdicts, and the parse functions that give a
 * document or nothing. The verdict table pairs an input and a size bound with the one verdict
 * Check() must return. The parse tests compare accepted text with the result of Qt's own parser
 * and require an empty optional for refused text. Accepted does not mean that a document exists:
 * empty input passes Check() but Parse() gives nothing for it.
 */
#include "BoundedJson.h"

#include <QJsonArray>
#include <QtTest>

// Lets QTest store the verdict in a data column and fetch it again. It has to stand at global
// scope, before the first addColumn() with the type.
Q_DECLARE_METATYPE(BoundedJson::Verdict)

class TestBoundedJson : public QObject
{
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void parseGivesQtsDocument();
    void refusedInputGivesNoDocument_data();
    void refusedInputGivesNoDocument();
    void objectOnly();
};

namespace {

// Nested(2) gives "[[]]": the innermost pair is empty, so depth is exactly the number of open
// brackets at the deepest point.
QByteArray Nested(int depth, const QByteArray &open = "[", const QByteArray &close = "]")
{
    return open.repeated(depth) + close.repeated(depth);
}

// NestedObjects(2) gives {"a":{"a":1}}. The innermost member needs a value, hence the 1, which
// adds no level.
QByteArray NestedObjects(int depth)
{
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += "1";
    text += QByteArray("}").repeated(depth);
    return text;
}

} // namespace

void TestBoundedJson::verdict_data()
{
    using V = BoundedJson::Verdict;
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<BoundedJson::Verdict>("expected");

    // Used by the rows where size is not the subject, so that another rule decides the verdict.
    const int big = BoundedJson::kDefaultMaxBytes;
    QTest::newRow("plain object") << QByteArray(R"({"a":1,"b":[1,2],"c":{"d":"e"}})") << big << V::Accepted;
    QTest::newRow("duplicate scalar") << QByteArray(R"({"a":1,"a":2})") << big << V::DuplicateKey;
    QTest::newRow("duplicate arrays") << QByteArray(R"({"a":[1],"a":[2]})") << big << V::DuplicateKey;
    QTest::newRow("duplicate deep inside")
        << QByteArray(R"({"r":[{"st":{"ws":[{"w":"x","w":"y"}]}}]})") << big << V::DuplicateKey;
    QTest::newRow("duplicate spelled with an escape") << QByteArray(R"({"a":1,"\u0061":2})") << big
                                                      << V::DuplicateKey;
    // The inner object has closed by the time the second "a" comes, so the outer object's names
    // must outlive it. The two rows after this one show the reverse: names of one object do not
    // count in another.
    QTest::newRow("duplicate after a nested object") << QByteArray(R"({"a":{"b":1,"c":2},"a":3})") << big
                                                     << V::DuplicateKey;
    QTest::newRow("one name in sibling objects") << QByteArray(R"([{"a":1},{"a":2}])") << big << V::Accepted;
    QTest::newRow("one name at two levels") << QByteArray(R"({"a":{"a":{"a":1}}})") << big << V::Accepted;
    QTest::newRow("value equal to a name") << QByteArray(R"({"a":"a","b":"a"})") << big << V::Accepted;
    // The first name decodes to a followed by a quote, which differs from plain a. Taking the
    // escaped quote as the end of the name would make them equal.
    QTest::newRow("escaped quote in a name") << QByteArray(R"({"a\"":1,"a":2})") << big << V::Accepted;
    QTest::newRow("names that differ in case") << QByteArray(R"({"a":1,"A":2})") << big << V::Accepted;
    QTest::newRow("brace inside a string") << QByteArray(R"({"a":"}{,","b":1})") << big << V::Accepted;
    QTest::newRow("non-ASCII names") << QByteArray("{\"\xe4\xbd\xa0\":1,\"\xe5\xa5\xbd\":2}") << big
                                     << V::Accepted;
    QTest::newRow("64 levels") << Nested(64) << big << V::Accepted;
    QTest::newRow("65 levels") << Nested(65) << big << V::TooDeep;
    QTest::newRow("64 object levels") << NestedObjects(64) << big << V::Accepted;
    // Far beyond the limit: a check that recursed once per level without a bound could exhaust the
    // stack here.
    QTest::newRow("100000 levels") << Nested(100000) << big << V::TooDeep;
    // The text is exactly 10 bytes long and the bound is inclusive. One more x makes 11 bytes and
    // gives TooLarge.
    QTest::newRow("at the size bound") << QByteArray(R"({"a":"xx"})") << 10 << V::Accepted;
    QTest::newRow("above the size bound") << QByteArray(R"({"a":"xxx"})") << 10 << V::TooLarge;
    QTest::newRow("unterminated string") << QByteArray(R"({"a":"x)") << big << V::Malformed;
    QTest::newRow("bad escape") << QByteArray(R"({"a\q":1})") << big << V::Malformed;
    QTest::newRow("short unicode escape") << QByteArray(R"({"\u00)") << big << V::Malformed;
    QTest::newRow("closing without opening") << QByteArray("]") << big << V::Malformed;
    QTest::newRow("empty") << QByteArray() << big << V::Accepted;
    // Control characters are allowed when escaped. The names differ only after their decoded NUL,
    // so a comparison that stopped there would report a duplicate.
    QTest::newRow("escaped controls") << QByteArray(R"({"a\u0000b":"\t\n\u001f","a\u0000c":1})") << big
                                      << V::Accepted;
    // The length 19 is needed because the constructor would otherwise end the text at the first
    // NUL byte.
    QTest::newRow("names that differ after a NUL") << QByteArray("{\"a\0b\":[1],\"a\0c\":2}", 19) << big
                                                   << V::ControlCharacter;
    // Every raw control character, in a name and in a value.
    for (int c = 0; c < 0x20; ++c) {
        // The count-and-fill constructor makes a one-byte array even for c = 0. The row names
        // carry four hexadecimal digits, such as "raw U+001f in a name" for c = 31.
        const QByteArray raw(1, char(c));
        QTest::newRow(qPrintable(QStringLiteral("raw U+%1 in a name").arg(c, 4, 16, QLatin1Char('0'))))
            << QByteArray("{\"a" + raw + "b\":1}") << big << V::ControlCharacter;
        QTest::newRow(qPrintable(QStringLiteral("raw U+%1 in a value").arg(c, 4, 16, QLatin1Char('0'))))
            << QByteArray("{\"a\":\"x" + raw + "\"}") << big << V::ControlCharacter;
    }
}

void TestBoundedJson::verdict()
{
    QFETCH(QByteArray, input);
    QFETCH(int, maxBytes);
    QFETCH(BoundedJson::Verdict, expected);
    QCOMPARE(BoundedJson::Check(input, maxBytes), expected);
}

void TestBoundedJson::parseGivesQtsDocument()
{
    const QByteArray text = R"({"a":[1,{"b":"c\n"}],"d":true,"\u00e9":null})";
    const std::optional<QJsonDocument> document = BoundedJson::Parse(text);
    QVERIFY(document);
    QCOMPARE(*document, QJsonDocument::fromJson(text));
    QCOMPARE(document->object().value(QStringLiteral("a")).toArray().at(1).toObject().value(
                 QStringLiteral("b")).toString(),
             QStringLiteral("c\n"));
}

void TestBoundedJson::refusedInputGivesNoDocument_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("duplicate") << QByteArray(R"({"a":[1],"a":[2]})");
    QTest::newRow("NUL in names") << QByteArray("{\"a\0b\":[1],\"a\0c\":2}", 19);
    QTest::newRow("tab in a value") << QByteArray("{\"a\":\"x\ty\"}");
    QTest::newRow("too deep") << Nested(1000);
    // The brackets and quotes put this text 4 bytes over the default bound, the one that applies
    // since Parse() gets no size here.
    QTest::newRow("too large") << (QByteArray("[\"") + QByteArray(BoundedJson::kDefaultMaxBytes, 'x') + "\"]");
    QTest::newRow("not JSON") << QByteArray("hello");
    QTest::newRow("trailing garbage") << QByteArray(R"({"a":1} x)");
    QTest::newRow("empty") << QByteArray();
}

void TestBoundedJson::refusedInputGivesNoDocument()
{
    QFETCH(QByteArray, input);
    QVERIFY(!BoundedJson::Parse(input));
    QVERIFY(!BoundedJson::ParseObject(input));
}

void TestBoundedJson::objectOnly()
{
    // An array is a valid document, so Parse() accepts it and the refusal below comes from
    // ParseObject() alone.
    QVERIFY(BoundedJson::Parse("[1,2]"));
    QVERIFY(!BoundedJson::ParseObject("[1,2]"));
    const std::optional<QJsonObject> object = BoundedJson::ParseObject(R"({"x":2})");
    QVERIFY(object);
    QCOMPARE(object->value(QStringLiteral("x")).toInt(), 2);
}

QTEST_APPLESS_MAIN(TestBoundedJson)
#include "tst_boundedjson.moc"
