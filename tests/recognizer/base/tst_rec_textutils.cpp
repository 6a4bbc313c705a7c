/*
 * Checks the recognizer's text helpers: parsing integers, splitting, sorting, quoting for a shell
 * or a message, and parsing the specifiers that name tables to read or write. Apart from the
 * sorting test, which compares random lists with a std::set, each test takes its cases from the
 * table filled by its _data partner. Several outputs start with a marker such as 77 or "stale",
 * which shows whether a call overwrote them or left them alone. The specifier tests compare the
 * returned kind as a plain int, where 0 means refused.
 */
#include "base/TableSpec.h"
#include "base/TextUtils.h"

#include <QTest>

#include <random>
#include <set>

using namespace kaldi_chain;

class TestTextUtils : public QObject
{
    Q_OBJECT

private slots:
    void stringToInt32_data();
    void stringToInt32();
    void stringToUint32_data();
    void stringToUint32();
    void splitOnChars_data();
    void splitOnChars();
    void sortDistinctIntsMatchesASet();
    void charToPrintable_data();
    void charToPrintable();
    void shellQuoting_data();
    void shellQuoting();
    void readTableSpec_data();
    void readTableSpec();
    void writeTableSpec_data();
    void writeTableSpec();
};

void TestTextUtils::stringToInt32_data()
{
    // Bytes and not QString, because one row holds a NUL in the middle.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("12") << QByteArray("12") << true << 12;
    QTest::newRow("white space around") << QByteArray(" \t12 \n") << true << 12;
    QTest::newRow("plus sign") << QByteArray("+5") << true << 5;
    // Written as a subtraction because 2147483648 does not fit an int, so the minus sign would be
    // applied to a wider literal.
    QTest::newRow("smallest") << QByteArray("-2147483648") << true << int(-2147483647 - 1);
    QTest::newRow("largest") << QByteArray("2147483647") << true << 2147483647;
    // From here on the text is refused and the value column is not used: stringToInt32() then
    // expects the marker.
    QTest::newRow("12a") << QByteArray("12a") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("only white space") << QByteArray("  ") << false << 0;
    // One past each end of the 32-bit range, while the next row is too large even for 64 bits. A
    // parser that only narrows a 64-bit result would need its own check for that one.
    QTest::newRow("2147483648") << QByteArray("2147483648") << false << 0;
    QTest::newRow("-2147483649") << QByteArray("-2147483649") << false << 0;
    QTest::newRow("64-bit overflow") << QByteArray("99999999999999999999") << false << 0;
    QTest::newRow("hexadecimal") << QByteArray("0x10") << false << 0;
    QTest::newRow("space inside") << QByteArray("1 2") << false << 0;
    // The literal is in two parts because "\03" would be read as a single octal escape. The length
    // of 4 keeps the bytes from the NUL on; without it the array would end there and look like a
    // valid 12.
    QTest::newRow("embedded NUL") << QByteArray("12\0" "3", 4) << false << 0;
}

void TestTextUtils::stringToInt32()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    int32_t out = 77;
    // Passing the size carries an embedded NUL into the std::string.
    QCOMPARE(StringToInt32(std::string(text.constData(), size_t(text.size())), &out), ok);
    // A refused text must leave the output untouched, so 77 has to still be there.
    QCOMPARE(out, ok ? value : 77);
}

void TestTextUtils::stringToUint32_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<uint>("value");
    QTest::newRow("4294967295") << QByteArray("4294967295") << true << 4294967295u;
    QTest::newRow("0 with trailing space") << QByteArray("0 ") << true << 0u;
    // The C library's strtoul accepts a minus sign and wraps the value round, so a negative number
    // needs to be refused separately.
    QTest::newRow("-1") << QByteArray("-1") << false << 0u;
    QTest::newRow("4294967296") << QByteArray("4294967296") << false << 0u;
    QTest::newRow("12x") << QByteArray("12x") << false << 0u;
}

void TestTextUtils::stringToUint32()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(uint, value);
    uint32_t out = 77;
    QCOMPARE(StringToUint32(text.toStdString(), &out), ok);
    QCOMPARE(out, ok ? value : 77u);
}

void TestTextUtils::splitOnChars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiters");
    QTest::addColumn<bool>("omitEmpty");
    QTest::addColumn<QStringList>("pieces");
    // Two delimiters make three pieces, empty ones included, unless omitEmpty drops those.
    QTest::newRow("a,,b keeps the empty piece") << "a,,b" << "," << false << QStringList{"a", "", "b"};
    QTest::newRow("a,,b omits it") << "a,,b" << "," << true << QStringList{"a", "b"};
    QTest::newRow("trailing delimiter: final empty piece") << "a,b," << "," << false << QStringList{"a", "b", ""};
    QTest::newRow("trailing delimiter omitted") << "a,b," << "," << true << QStringList{"a", "b"};
    // Each character of the delimiter string separates on its own, so the comma and the space
    // enclose an empty piece.
    QTest::newRow("two delimiter characters") << "ark, scp" << ", " << false << QStringList{"ark", "", "scp"};
    // Text without a delimiter is one piece even when it is empty; omitting empty pieces then
    // leaves none.
    QTest::newRow("empty text") << "" << "," << false << QStringList{""};
    QTest::newRow("empty text omitted") << "" << "," << true << QStringList{};
    QTest::newRow("no delimiter") << "abc" << "," << false << QStringList{"abc"};
}

void TestTextUtils::splitOnChars()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiters);
    QFETCH(bool, omitEmpty);
    QFETCH(QStringList, pieces);
    // The old entry must be gone afterwards: the function replaces the list and does not append to
    // it.
    std::vector<std::string> out{"stale"};
    SplitOnChars(text.toStdString(), delimiters.toStdString().c_str(), omitEmpty, &out);
    QStringList got;
    for (const std::string &p : out)
        got << QString::fromStdString(p);
    QCOMPARE(got, pieces);
}

void TestTextUtils::sortDistinctIntsMatchesASet()
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 200; ++trial) {
        // Sizes run from 0 to 49 with only 21 possible values, -10 to 10, so a list of more than
        // 21 is sure to hold duplicates.
        std::vector<int32_t> values(rng() % 50);
        for (int32_t &v : values)
            v = int32_t(rng() % 21) - 10;
        // A set is sorted and free of duplicates by nature. It is built before the call, which
        // changes the list in place.
        const std::set<int32_t> reference(values.begin(), values.end());
        SortDistinctInts(&values);
        QCOMPARE(values, std::vector<int32_t>(reference.begin(), reference.end()));
    }
}

void TestTextUtils::charToPrintable_data()
{
    QTest::addColumn<int>("c");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << int('a') << "'a'";
    QTest::newRow("bracket") << int('[') << "'['";
    QTest::newRow("line feed") << 10 << "[character 10]";
    QTest::newRow("end of stream") << -1 << "[character -1]";
    // As a signed 8-bit char, 200 becomes 200 - 256 = -56, and that is the number shown.
    QTest::newRow("high byte is signed") << 200 << "[character -56]";
    QTest::newRow("NUL") << 0 << "[character 0]";
}

void TestTextUtils::charToPrintable()
{
    QFETCH(int, c);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(CharToPrintable(static_cast<char>(c))), shown);
}

void TestTextUtils::shellQuoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("needsQuotes");
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<QString>("escaped");
    // Shows how the two functions differ: ShellQuote adds quotes even where none are needed,
    // EscapeForMessage then returns the text as it is.
    QTest::newRow("plain path") << "a/b-c_d.e:1,f=+~#^[]" << false << "'a/b-c_d.e:1,f=+~#^[]'"
                                << "a/b-c_d.e:1,f=+~#^[]";
    QTest::newRow("x y") << "x y" << true << "'x y'" << "'x y'";
    // A single quote cannot appear inside single quotes but is an ordinary character inside double
    // quotes.
    QTest::newRow("single quote only: double quotes") << "it's" << true << "\"it's\"" << "\"it's\"";
    // A shell would expand the dollar inside double quotes, so single quotes are used, and the
    // quote in the text becomes '\'': close, an escaped quote, open again. The backslash in the
    // next row forces the same form.
    QTest::newRow("single quote and dollar") << "it's $5" << true << "'it'\\''s $5'" << "'it'\\''s $5'";
    QTest::newRow("single quote and backslash") << "a'\\" << true << "'a'\\''\\'" << "'a'\\''\\'";
    // Left bare, an empty argument would vanish from a command line.
    QTest::newRow("empty") << "" << true << "''" << "''";
    QTest::newRow("pipe") << "cat x|" << true << "'cat x|'" << "'cat x|'";
}

void TestTextUtils::shellQuoting()
{
    QFETCH(QString, text);
    QFETCH(bool, needsQuotes);
    QFETCH(QString, quoted);
    QFETCH(QString, escaped);
    const std::string t = text.toStdString();
    QCOMPARE(NeedsShellQuotes(t), needsQuotes);
    QCOMPARE(QString::fromStdString(ShellQuote(t)), quoted);
    QCOMPARE(QString::fromStdString(EscapeForMessage(t)), escaped);
}

void TestTextUtils::readTableSpec_data()
{
    QTest::addColumn<QString>("spec");
    // 1 is an archive (ark), 2 a script (scp) and 0 a refused specifier.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("flags"); // o s cs p bg as 0/1
    QTest::newRow("ark:x") << "ark:x" << 1 << "x" << "00000";
    QTest::newRow("scp:y") << "scp:y" << 2 << "y" << "00000";
    QTest::newRow("ark,o:x") << "ark,o:x" << 1 << "x" << "10000";
    QTest::newRow("all flags") << "ark,o,s,cs,p,bg:x" << 1 << "x" << "11111";
    // The words no, ns, ncs and np each clear the flag set just before them.
    QTest::newRow("set then cleared") << "scp,o,no,s,ns,cs,ncs,p,np:x" << 2 << "x" << "00000";
    QTest::newRow("b and t change nothing") << "ark,b,t:x" << 1 << "x" << "00000";
    QTest::newRow("space separates") << "ark o:x" << 1 << "x" << "10000";
    // Only the first colon ends the options; the rest belongs to the name.
    QTest::newRow("name keeps later colons") << "ark:a:b" << 1 << "a:b" << "00000";
    QTest::newRow("two kinds") << "ark,scp:a.ark,b.scp" << 0 << "" << "00000";
    // Comma and space both separate, so together they leave an empty word between them, which is
    // refused.
    QTest::newRow("comma and space: empty piece") << "ark, scp:x" << 0 << "" << "00000";
    QTest::newRow("no kind") << "o:x" << 0 << "" << "00000";
    QTest::newRow("unknown word") << "abc:1" << 0 << "" << "00000";
    QTest::newRow("no colon") << "ark" << 0 << "" << "00000";
    QTest::newRow("trailing white space") << "ark:x " << 0 << "" << "00000";
}

void TestTextUtils::readTableSpec()
{
    QFETCH(QString, spec);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, flags);
    std::string out = "stale";
    ReadTableOptions options;
    QCOMPARE(int(ParseReadTableSpec(spec.toStdString(), &out, &options)), kind);
    // Also compared for refused specifiers, whose expected name is empty: a refusal must clear the
    // stale text.
    QCOMPARE(QString::fromStdString(out), name);
    if (kind != 0) {
        const QString got = QString("%1%2%3%4%5")
                                .arg(int(options.once))
                                .arg(int(options.sorted))
                                .arg(int(options.called_sorted))
                                .arg(int(options.permissive))
                                .arg(int(options.background));
        QCOMPARE(got, flags);
    }
    // Both outputs are optional, and passing null must not change the verdict.
    QCOMPARE(int(ParseReadTableSpec(spec.toStdString(), nullptr, nullptr)), kind);
}

void TestTextUtils::writeTableSpec_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("flags"); // binary flush permissive
    // Kind 3 writes both, and the comma in the name parts the archive from the script. Flags of
    // 100 are the defaults: binary on, flush and permissive off.
    QTest::newRow("ark,scp:a.ark,b.scp") << "ark,scp:a.ark,b.scp" << 3 << "a.ark" << "b.scp" << "100";
    // The pair is accepted only with ark first.
    QTest::newRow("scp,ark:x") << "scp,ark:x" << 0 << "" << "" << "";
    QTest::newRow("ark, scp:x") << "ark, scp:x" << 0 << "" << "" << "";
    QTest::newRow("both without a comma") << "ark,scp:x" << 0 << "" << "" << "";
    QTest::newRow("ark:x") << "ark:x" << 1 << "x" << "" << "100";
    QTest::newRow("scp:x") << "scp:x" << 2 << "" << "x" << "100";
    // t turns binary off, f turns flush on and p turns permissive on, which gives 011. In the next
    // row the later words win, and the defaults come back.
    QTest::newRow("t,f,p") << "ark,t,f,p:x" << 1 << "x" << "" << "011";
    QTest::newRow("f then nf, t then b") << "ark,f,nf,t,b:x" << 1 << "x" << "" << "100";
    // The same text is accepted by readTableSpec().
    QTest::newRow("read option is unknown here") << "ark,o:x" << 0 << "" << "" << "";
    QTest::newRow("scp twice") << "scp,scp:x" << 0 << "" << "" << "";
    QTest::newRow("ark twice") << "ark,ark:x" << 0 << "" << "" << "";
    QTest::newRow("trailing white space") << "ark:x\n" << 0 << "" << "" << "";
}

void TestTextUtils::writeTableSpec()
{
    QFETCH(QString, spec);
    QFETCH(int, kind);
    QFETCH(QString, archive);
    QFETCH(QString, script);
    QFETCH(QString, flags);
    // Both start stale so that the name a kind does not use must be cleared: ark:x has to leave
    // the script empty.
    std::string a = "stale", s = "stale";
    WriteTableOptions options;
    QCOMPARE(int(ParseWriteTableSpec(spec.toStdString(), &a, &s, &options)), kind);
    // For a refused specifier only the kind is checked; the names and flags are not looked at.
    if (kind == 0)
        return;
    QCOMPARE(QString::fromStdString(a), archive);
    QCOMPARE(QString::fromStdString(s), script);
    QCOMPARE(QString("%1%2%3").arg(int(options.binary)).arg(int(options.flush)).arg(int(options.permissive)), flags);
}

QTEST_APPLESS_MAIN(TestTextUtils)
#include "tst_rec_textutils.moc"
