/*
 * Checks how the basic readers turn binary and text streams into integers, reals, tokens and
 * integer vectors, and the exact error text they give on bad input. The _data slots supply rows of
 * input, form, expected value and expected error. The matching test wraps the bytes in a string
 * stream, runs the reader through ChainLogCapture::ErrorOf and compares the text that comes back.
 * The value is compared only when the row expects no error, so the value in a failing row is just
 * a filler.
 */
#include "base/BasicIo.h"

#include "BinaryWriter.h"
#include "ChainLogCapture.h"

#include <QTest>

#include <sstream>
#include <string>
#include <vector>

using namespace kaldi_chain;

// Lets the vector type travel through QVariant, which addColumn and QFETCH rely on. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(std::vector<int32_t>)

namespace {

// The length is passed on explicitly, because binary inputs contain zero bytes that would end a C
// string early.
std::string Bytes(const QByteArray &a)
{
    return std::string(a.constData(), size_t(a.size()));
}

QByteArray FromString(const std::string &s)
{
    return QByteArray(s.data(), int(s.size()));
}

// Gives five bytes, the size byte and the value: 1234567 is 0x12D687, so on a little-endian
// machine the result is 04 87 D6 12 00.
QByteArray BinaryInt(int32_t v)
{
    std::string s;
    binary_writer::Int(s, v);
    return FromString(s);
}

// Must stay equal to the text ErrorOf returns when nothing is thrown, since the tests also use it
// to decide whether to compare the value.
const char kNoError[] = "<no error>";

} // namespace

class TestBasicIo : public QObject
{
    Q_OBJECT

private slots:
    void readInt_data();
    void readInt();
    void readReal_data();
    void readReal();
    void readToken_data();
    void readToken();
    void expectToken_data();
    void expectToken();
    void readIntegerVector_data();
    void readIntegerVector();
    void hugeVectorCountIsAReadFailureNotAnAllocation();
};

void TestBasicIo::readInt_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("binary 1234567") << BinaryInt(1234567) << true << 1234567 << QByteArray(kNoError);
    QTest::newRow("binary -1") << BinaryInt(-1) << true << -1 << QByteArray(kNoError);
    // The explicit length 9 keeps the zero bytes; without it the array would stop after \x01.
    QTest::newRow("binary size byte 8") << QByteArray("\x08\x01\x00\x00\x00\x00\x00\x00\x00", 9) << true << 0
                                        << QByteArray("ReadBasicType: did not get expected integer type, 8 vs. 4.  "
                                                      "You can change this code to successfully read it later, if "
                                                      "needed.");
    // The integer reader reports the size byte as a signed number: 0xfc is 252, and 252 - 256 =
    // -4. The real reader shows its size byte unsigned, see the 255 row in readReal_data.
    QTest::newRow("binary size byte shown signed") << QByteArray("\xfc\x01\x00\x00\x00", 5) << true << 0
                                                   << QByteArray("ReadBasicType: did not get expected integer "
                                                                 "type, -4 vs. 4.  You can change this code to "
                                                                 "successfully read it later, if needed.");
    QTest::newRow("binary at end of stream") << QByteArray() << true << 0
                                             << QByteArray("ReadBasicType: encountered end of stream.");
    // The size byte promises four bytes but two follow. A stream that has failed gives -1 for both
    // its position and its next character, hence the two numbers in the message.
    QTest::newRow("binary truncated value") << QByteArray("\x04\x01\x02", 3) << true << 0
                                            << QByteArray("Read failure in ReadBasicType, file position is -1, "
                                                          "next char is -1");
    QTest::newRow("text with white space") << QByteArray("  42 ") << false << 42 << QByteArray(kNoError);
    QTest::newRow("text negative") << QByteArray("-7\n") << false << -7 << QByteArray(kNoError);
    // Both numbers are -1 here too, although the letters are still unread, because the stream is
    // already in its failed state.
    QTest::newRow("text not a number") << QByteArray("abc") << false << 0
                                       << QByteArray("Read failure in ReadBasicType, file position is -1, "
                                                     "next char is -1");
    // The text is a valid number but exceeds 2147483647, the largest int32_t, so the extraction
    // fails instead of wrapping round.
    QTest::newRow("text overflow") << QByteArray("99999999999") << false << 0
                                   << QByteArray("Read failure in ReadBasicType, file position is -1, "
                                                 "next char is -1");
}

void TestBasicIo::readInt()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, binary);
    QFETCH(int, expected);
    QFETCH(QByteArray, error);
    std::istringstream is(Bytes(input));
    int32_t value = 0;
    // ErrorOf catches only std::runtime_error, and an error raised without a logged message comes
    // back as "<no message>", which fails the comparison as well.
    QCOMPARE(ChainLogCapture::ErrorOf([&] { ReadBasicType(is, binary, &value); }), Bytes(error));
    if (error == kNoError)
        QCOMPARE(value, expected);
}

void TestBasicIo::readReal_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("asDouble");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QByteArray>("error");
    std::string f, d, f3;
    binary_writer::Float(f, 0.1f);
    binary_writer::Double(d, 0.1);
    // 0.1f and 0.1 are different numbers, about 1.5e-9 apart, so the expected value has to be
    // rounded to float wherever a float takes part.
    QTest::newRow("float field as float") << FromString(f) << true << false << double(0.1f) << QByteArray(kNoError);
    QTest::newRow("double field narrowed to float")
        << FromString(d) << true << false << double(float(0.1)) << QByteArray(kNoError);
    QTest::newRow("double field as double") << FromString(d) << true << true << 0.1 << QByteArray(kNoError);
    // Widening cannot bring back lost digits: the result is the double value of 0.1f, not 0.1.
    QTest::newRow("float field widened to double")
        << FromString(f) << true << true << double(0.1f) << QByteArray(kNoError);
    // The position in the message is that of the size byte itself, 0, and not of the byte after
    // it.
    QTest::newRow("float: bad size byte") << QByteArray("\x03\x00\x00\x00", 4) << true << false << 0.0
                                          << QByteArray("ReadBasicType: expected float, saw 3, at file position 0");
    QTest::newRow("double: bad size byte 255") << QByteArray("\xff\x00", 2) << true << true << 0.0
                                               << QByteArray("ReadBasicType: expected float, saw 255, at file "
                                                             "position 0");
    QTest::newRow("float: truncated") << QByteArray("\x04\x00", 2) << true << false << 0.0
                                      << QByteArray("ReadBasicType: failed to read, at file position -1");
    QTest::newRow("text float") << QByteArray(" 0.75 ") << false << false << 0.75 << QByteArray(kNoError);
    QTest::newRow("text double") << QByteArray("-2.5e-3") << false << true << -2.5e-3 << QByteArray(kNoError);
    QTest::newRow("text garbage") << QByteArray("x") << false << true << 0.0
                                  << QByteArray("ReadBasicType: failed to read, at file position -1");
}

void TestBasicIo::readReal()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, binary);
    QFETCH(bool, asDouble);
    QFETCH(double, expected);
    QFETCH(QByteArray, error);
    std::istringstream is(Bytes(input));
    double result = 0;
    const std::string got = ChainLogCapture::ErrorOf([&] {
        if (asDouble) {
            ReadBasicType(is, binary, &result);
        } else {
            // Read through a real float so that the float overload is chosen. The result is then
            // widened and compared as a double, whose tolerance is fine enough to tell 0.1f from
            // 0.1.
            float f = 0;
            ReadBasicType(is, binary, &f);
            result = f;
        }
    });
    QCOMPARE(got, Bytes(error));
    if (error == kNoError)
        QCOMPARE(result, expected);
}

// positionAfter shows that the one white space character after the token is consumed too:
// "<Topology>" is 10 characters, so the position is 11. In the next row 3 skipped characters, 3
// letters and the line break make 7.
void TestBasicIo::readToken_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<int>("positionAfter");
    QTest::newRow("binary token and space") << QByteArray("<Topology> x") << true << QByteArray("<Topology>")
                                            << QByteArray(kNoError) << 11;
    QTest::newRow("text skips white space") << QByteArray(" \n\tabc\nx") << false << QByteArray("abc")
                                            << QByteArray(kNoError) << 7;
    // A token must be followed by white space, so one that ends with the stream is an error even
    // though its letters could be read.
    QTest::newRow("last in stream: end shown as character -1")
        << QByteArray("abc") << false << QByteArray()
        << QByteArray("ReadToken, expected space after token, saw instead [character -1], at file position -1") << 0;
    QTest::newRow("empty stream") << QByteArray("   ") << false << QByteArray()
                                  << QByteArray("ReadToken, failed to read token at file position -1") << 0;
}

void TestBasicIo::readToken()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, binary);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, error);
    QFETCH(int, positionAfter);
    std::istringstream is(Bytes(input));
    std::string token;
    QCOMPARE(ChainLogCapture::ErrorOf([&] { ReadToken(is, binary, &token); }), Bytes(error));
    if (error == kNoError) {
        QCOMPARE(token, Bytes(expected));
        // Checked only on success, since tellg gives -1 on a failed stream.
        QCOMPARE(int(is.tellg()), positionAfter);
    }
}

void TestBasicIo::expectToken_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("exact") << QByteArray("<Topology> ") << true << QByteArray("<Topology>") << QByteArray(kNoError);
    // The input may lack the opening bracket of the expected token. The row "bracket dropped only
    // from the expected token" shows that the reverse is not accepted.
    QTest::newRow("without the opening bracket") << QByteArray("Topology> ") << false << QByteArray("<Topology>")
                                                 << QByteArray(kNoError);
    QTest::newRow("text skips white space") << QByteArray("\n  <Tuples>\n") << false << QByteArray("<Tuples>")
                                            << QByteArray(kNoError);
    QTest::newRow("other word") << QByteArray("<Foo> ") << false << QByteArray("<Topology>")
                                << QByteArray("Expected token \"<Topology>\", got instead \"<Foo>\".");
    QTest::newRow("bracket dropped only from the expected token")
        << QByteArray("<Topology> ") << false << QByteArray("Topology>")
        << QByteArray("Expected token \"Topology>\", got instead \"<Topology>\".");
    // The reported start, 0, lies before the two skipped spaces, not at the bracket.
    QTest::newRow("last in stream: no byte after it")
        << QByteArray("  <Topology>") << false << QByteArray("<Topology>")
        << QByteArray("Failed to read token [started at file position 0], expected <Topology>");
    // This row and the next put the fault in the expected token, not in the stream: the input "x "
    // is the same in both, and the error is about the argument.
    QTest::newRow("empty token") << QByteArray("x ") << false << QByteArray()
                                 << QByteArray("Token is empty (not a valid token)");
    QTest::newRow("token with a space") << QByteArray("x ") << false << QByteArray("a b")
                                        << QByteArray("Token is not a valid token (contains space): 'a b'");
}

void TestBasicIo::expectToken()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, binary);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, error);
    std::istringstream is(Bytes(input));
    QCOMPARE(ChainLogCapture::ErrorOf([&] { ExpectToken(is, binary, Bytes(token)); }), Bytes(error));
}

void TestBasicIo::readIntegerVector_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<std::vector<int32_t>>("expected");
    QTest::addColumn<QByteArray>("error");
    std::string three, empty, negative, shortOne;
    binary_writer::IntVector(three, {1, -2, 300000});
    binary_writer::IntVector(empty, {});
    // Built by hand, because IntVector takes its count from a real vector and could not write -1.
    // The size byte and the count make 5 bytes, which is the position in the expected error.
    negative = std::string("\x04", 1);
    binary_writer::Raw(negative, int32_t(-1));
    binary_writer::IntVector(shortOne, {1, 2, 3});
    // Cuts the 17 bytes to 15, so the count still says three but the last value has only two of
    // its four bytes.
    shortOne.resize(shortOne.size() - 2);
    QTest::newRow("binary three values") << FromString(three) << true << std::vector<int32_t>{1, -2, 300000}
                                         << QByteArray(kNoError);
    QTest::newRow("binary empty") << FromString(empty) << true << std::vector<int32_t>{} << QByteArray(kNoError);
    QTest::newRow("binary negative count") << FromString(negative) << true << std::vector<int32_t>{}
                                           << QByteArray("ReadIntegerVector: read failure at file position 5");
    QTest::newRow("binary truncated values") << FromString(shortOne) << true << std::vector<int32_t>{}
                                             << QByteArray("ReadIntegerVector: read failure at file position -1");
    QTest::newRow("binary size byte 8") << QByteArray("\x08\x00", 2) << true << std::vector<int32_t>{}
                                        << QByteArray("ReadIntegerVector: expected to see type of size 4, saw "
                                                      "instead 8, at file position 0");
    QTest::newRow("text brackets and white space") << QByteArray("[ \n ]") << false << std::vector<int32_t>{}
                                                   << QByteArray(kNoError);
    QTest::newRow("text 1 2 3") << QByteArray(" [ 1 2\t3 ]") << false << std::vector<int32_t>{1, 2, 3}
                                << QByteArray(kNoError);
    QTest::newRow("text without spaces at the brackets") << QByteArray("[1 2 3]") << false
                                                         << std::vector<int32_t>{1, 2, 3} << QByteArray(kNoError);
    QTest::newRow("text missing ]") << QByteArray("[ 1 2") << false << std::vector<int32_t>{}
                                    << QByteArray("ReadIntegerVector: read failure at file position -1");
    // 49 is the character code of '1', the first byte found where the bracket should be.
    QTest::newRow("text no [") << QByteArray("1 2 ]") << false << std::vector<int32_t>{}
                               << QByteArray("ReadIntegerVector: expected to see [, saw 49, at file position 0");
    QTest::newRow("text non-number") << QByteArray("[ 1 x ]") << false << std::vector<int32_t>{}
                                     << QByteArray("ReadIntegerVector: read failure at file position -1");
}

void TestBasicIo::readIntegerVector()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, binary);
    QFETCH(std::vector<int32_t>, expected);
    QFETCH(QByteArray, error);
    std::istringstream is(Bytes(input));
    // Starts with a value in it, so that the rows also show the old content being replaced: the
    // empty vectors match only if 99 is gone.
    std::vector<int32_t> values{99};
    QCOMPARE(ChainLogCapture::ErrorOf([&] { ReadIntegerVector(is, binary, &values); }), Bytes(error));
    if (error == kNoError)
        QCOMPARE(values, expected);
}

// The count claims 2147483647 values, over 8 GB, but only one follows. The reader must fail for
// lack of data and not first reserve what the count asks for; a std::bad_alloc would not be caught
// by ErrorOf, as it is no std::runtime_error.
void TestBasicIo::hugeVectorCountIsAReadFailureNotAnAllocation()
{
    std::string input("\x04", 1);
    binary_writer::Raw(input, int32_t(2147483647));
    binary_writer::Raw(input, int32_t(5));
    std::istringstream is(input);
    std::vector<int32_t> values;
    QCOMPARE(ChainLogCapture::ErrorOf([&] { ReadIntegerVector(is, true, &values); }),
             std::string("ReadIntegerVector: read failure at file position -1"));
    // The vector outlives the failed call, so its capacity shows how much was reserved: at most
    // 65536 elements, or 256 KiB.
    QVERIFY(values.capacity() <= (1u << 16));
}

// Creates no application object, which is enough here because the tests use only streams and
// strings.
QTEST_APPLESS_MAIN(TestBasicIo)
#include "tst_rec_basicio.moc"
