// Result-text helpers and the token-to-word table lines.

#include "ctc/ResultText.h"
#include "ctc/TokenToWords.h"

#include <QTest>

using Pieces = std::vector<std::string>;
// Feeds literal strings to the splitting, joining and counting helpers and to the table-line
// parser, and compares complete results, leftovers of refused input included. A slot ending in
// _data registers columns and rows, and the slot it is named after runs once per row, fetching
// values by column name. Test values travel through QVariant there, so both the string and the
// string-vector type are declared as metatypes. Output variables are created inside the slots, so
// no test depends on another.
Q_DECLARE_METATYPE(Pieces)
Q_DECLARE_METATYPE(std::string)

class TestResultText : public QObject
{
    Q_OBJECT

private slots:
    void splitBySpace_data();
    void splitBySpace();
    void splitAppends();
    void joinWithoutSpaces();
    void joinIfSingleCharTokens_data();
    void joinIfSingleCharTokens();
    void utf8CharCount_data();
    void utf8CharCount();
    void tokenToWordsLine_data();
    void tokenToWordsLine();
    void tokenToWordsLaterLineReplaces();
};

// Text that is not empty gives one piece more than it has spaces: "a  b" has two spaces and three
// pieces, the middle one empty. Empty text gives no piece at all, not one empty piece.
void TestResultText::splitBySpace_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<Pieces>("pieces");

    QTest::newRow("empty") << std::string() << Pieces{};
    QTest::newRow("one word") << std::string("a") << Pieces{"a"};
    QTest::newRow("two spaces") << std::string("a  b") << Pieces{"a", "", "b"};
    QTest::newRow("trailing space") << std::string("a ") << Pieces{"a", ""};
    QTest::newRow("leading space") << std::string(" a") << Pieces{"", "a"};
    QTest::newRow("only a space") << std::string(" ") << Pieces{"", ""};
    QTest::newRow("chinese words") << std::string("ni 你 尼") << Pieces{"ni", "你", "尼"};
}

void TestResultText::splitBySpace()
{
    QFETCH(std::string, text);
    QFETCH(Pieces, pieces);
    Pieces out;
    SplitBySpace(text, &out);
    QCOMPARE(out, pieces);
}

// The helper adds to the vector without clearing it, so a caller that reuses a vector must clear
// it first.
void TestResultText::splitAppends()
{
    Pieces out{"x"};
    SplitBySpace("a b", &out);
    QCOMPARE(out, (Pieces{"x", "a", "b"}));
}

void TestResultText::joinWithoutSpaces()
{
    QCOMPARE(JoinWithoutSpaces("你 好  吗 "), std::string("你好吗"));
    QCOMPARE(JoinWithoutSpaces(""), std::string());
}

// A piece may be at most one byte long, so the three bytes of 你 are refused. Output is written as
// pieces are accepted: "a bc" leaves "a" behind before "bc" fails, so the output means something
// only when the result is true.
void TestResultText::joinIfSingleCharTokens_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<std::string>("output");

    QTest::newRow("single letters") << std::string("a b c") << true << std::string("abc");
    QTest::newRow("a longer first piece") << std::string("ab c") << false << std::string();
    QTest::newRow("a longer later piece") << std::string("a bc") << false << std::string("a");
    QTest::newRow("empty pieces") << std::string("a  b") << true << std::string("ab");
    QTest::newRow("empty") << std::string() << true << std::string();
    QTest::newRow("a three-byte character") << std::string("你") << false << std::string();
}

void TestResultText::joinIfSingleCharTokens()
{
    QFETCH(std::string, text);
    QFETCH(bool, joined);
    QFETCH(std::string, output);
    std::string out;
    QCOMPARE(JoinIfSingleCharTokens(text, &out), joined);
    QCOMPARE(out, output);
}

void TestResultText::utf8CharCount_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<uint>("count");

    // The u suffix is needed because a value must have exactly its column's type; a plain 2 would
    // be an int. 你a is E4 BD A0 61: without the continuation bytes BD and A0, two bytes are left
    // to count.
    QTest::newRow("chinese and ascii") << std::string("你a") << 2u;
    QTest::newRow("empty") << std::string() << 0u;
    QTest::newRow("four-byte character") << std::string("\xF0\x9F\x98\x80") << 1u;
    QTest::newRow("two-byte character") << std::string("é") << 1u;
    QTest::newRow("stray continuation bytes") << std::string("\x80\x80") << 0u;
}

void TestResultText::utf8CharCount()
{
    QFETCH(std::string, text);
    QFETCH(uint, count);
    QCOMPARE(Utf8CharCount(text), count);
}

void TestResultText::tokenToWordsLine_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<bool>("added");
    QTest::addColumn<Pieces>("words");

    QTest::newRow("two words") << std::string("ni 你 尼") << true << Pieces{"你", "尼"};
    QTest::newRow("empty words dropped") << std::string("ni  你 尼 ") << true << Pieces{"你", "尼"};
    QTest::newRow("no words") << std::string("ni") << true << Pieces{};
    QTest::newRow("empty line") << std::string() << false << Pieces{};
    QTest::newRow("no token") << std::string(" 你") << false << Pieces{};
}

void TestResultText::tokenToWordsLine()
{
    QFETCH(std::string, line);
    QFETCH(bool, added);
    QFETCH(Pieces, words);
    TokenToWordMap map;
    AddTokenToWordsLine(line, &map);
    QCOMPARE(map.size(), size_t(added ? 1 : 0));
    // A refused line leaves the map empty, and at() would throw. A token without words still gets
    // an entry, with an empty list.
    if (added)
        QCOMPARE(map.at("ni"), words);
}

void TestResultText::tokenToWordsLaterLineReplaces()
{
    TokenToWordMap map;
    AddTokenToWordsLine("ni 你 尼", &map);
    AddTokenToWordsLine("hao 好", &map);
    AddTokenToWordsLine("ni 泥", &map);
    QCOMPARE(map.at("ni"), Pieces{"泥"});
    QCOMPARE(map.at("hao"), Pieces{"好"});
}

QTEST_APPLESS_MAIN(TestResultText)
#include "tst_resulttext.moc"
