// English case and punctuation on a full-size model with designed weights:
// the letters q, k, z and y each light one dimension, which the width-1
// character convolution, its max pooling, the dense layers and the forward
// LSTM carry to the outputs. A word with q is capitalised; k gives ",", z
// ".", y "?". The CRF transitions are zero.

#include "punctuation/EnglishPunctuation.h"

#include "PunctuationModelWriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

Q_DECLARE_METATYPE(std::string)

namespace {

using recognizer_test::TensorFill;

constexpr std::size_t kBufferFloats = 6094904;
// The position of a letter is its dimension, and for k, z and y also the number of its punctuation
// label.
constexpr const char *kFlagLetters = "qkzy"; // dimensions 0 ... 3

// capitaliseAll: the case output prefers label 1 for every word.
TensorFill DesignedWeights(bool capitaliseAll)
{
    // The index i runs flat through a tensor, so dividing by the row width gives the row and the
    // remainder the column. Tensors without a case are all zero, which silences the other
    // convolutions and the backward LSTM.
    return [capitaliseAll](int tensor, std::size_t i) -> float {
        switch (tensor) {
        case 0: { // embedding 57 x 15
            const std::size_t letter = i / 15, dim = i % 15;
            // Index 26 is the terminating null of the alphabet, which strchr finds at the end of
            // kFlagLetters instead of returning null. The letter < 26 test below keeps those rows,
            // capitals among them, at zero. For k, letter 10, the one lit entry is 10 * 15 + 1 =
            // 151.
            const char *flag = std::strchr(kFlagLetters, "abcdefghijklmnopqrstuvwxyz"[std::min<std::size_t>(letter, 26)]);
            return letter < 26 && flag && dim == std::size_t(flag - kFlagLetters) ? 1.0f : 0.0f;
        }
        case 1: // width-1 convolution, 25 x 15: identity on the four flags
            return i / 15 < 4 && i / 15 == i % 15 ? 1.0f : 0.0f;
        case 13: // dense 525 -> 256
            return i / 525 < 4 && i / 525 == i % 525 ? 1.0f : 0.0f;
        // The rows hold four gates of 256 units each, so the flags sit in rows 256 to 259. An
        // input of 1 gives a candidate of tanh(3), about 0.995.
        case 15: { // forward LSTM input weights: candidate gate follows its input
            const std::size_t row = i / 256, col = i % 256;
            return row / 256 == 1 && row % 256 < 4 && col == row % 256 ? 3.0f : 0.0f;
        }
        // A bias of 20 opens a gate almost fully. The closed forget gate keeps the flag of one
        // word from leaking into the next.
        case 17: { // gates open, forget closed
            const std::size_t gate = i / 256;
            return gate == 0 ? 20.0f : gate == 2 ? -21.0f : gate == 3 ? 20.0f : 0.0f;
        }
        case 21: // dense 512 -> 256: the forward half's flags
            return i / 512 < 4 && i / 512 == i % 512 ? 1.0f : 0.0f;
        case 23: // case output 2 x 256: q capitalises
            return i == 256 + 0 ? 2.0f : 0.0f;
        // This bias decides for words without a q: label 0 normally, label 1 with capitaliseAll.
        case 24:
            return i == (capitaliseAll ? 1u : 0u) ? 0.5f : 0.0f;
        case 25: { // punctuation output 4 x 256: k ",", z ".", y "?"
            const std::size_t mark = i / 256, dim = i % 256;
            return mark >= 1 && dim == mark ? 2.0f : 0.0f;
        }
        // Label 0, no mark, has no weights above and wins by this bias unless a flag letter
        // outscores it.
        case 26:
            return i == 0 ? 0.5f : 0.0f;
        default:
            return 0.0f;
        }
    };
}

} // namespace

// The loaded model outlives a single test function, so a test that replaces it loads "plain" again
// before it ends.
class TestEnglishPunctuation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void characterIds_data();
    void characterIds();
    void punctuate_data();
    void punctuate();
    void emptyWordNeverCapitalised();
    void failedLoadPassesTextThrough();

private:
    bool Load(const QString &name, bool capitaliseAll);

    QTemporaryDir m_dir;
    std::unique_ptr<float[]> m_buffer{new float[kBufferFloats]};
};

// The file is written once per name, so a name must always come with the same capitaliseAll; a
// second call with another value would load the old weights.
bool TestEnglishPunctuation::Load(const QString &name, bool capitaliseAll)
{
    const QString folder = m_dir.filePath(name);
    if (!QDir().mkpath(folder))
        return false;
    const std::string path = folder.toStdString() + "/capt_model_en";
    if (!QFile::exists(QString::fromStdString(path))
        && !recognizer_test::WritePunctuationModel(path, recognizer_test::EnglishPunctuationTensorSizes(),
                                                   DesignedWeights(capitaliseAll)))
        return false;
    return LoadEnglishPunctuationModel(folder.toStdString(), m_buffer.get(), kBufferFloats);
}

void TestEnglishPunctuation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Has to run before the first load. The text comes back without the trailing space that a
    // loaded model adds.
    QCOMPARE(PunctuateEnglish("quiet maze"), std::string("quiet maze"));
    QVERIFY(Load("plain", false));
}

void TestEnglishPunctuation::characterIds_data()
{
    QTest::addColumn<std::string>("word");
    QTest::addColumn<std::vector<int>>("ids");

    // Every word takes 17 ids, and the filler 55 is also the id of characters outside the
    // alphabet.
    const auto padded = [](std::vector<int> ids) {
        ids.resize(17, 55);
        return ids;
    };
    QTest::newRow("lowercase") << std::string("az") << padded({0, 25});
    QTest::newRow("uppercase and marks") << std::string("A.,?/#") << padded({26, 52, 53, 54, 55, 56});
    QTest::newRow("outside the alphabet") << std::string("1 é") << padded({55, 55, 55, 55});
    // The padding word is spelled out like any other: P is 26 + 15 = 41, A is 26 and D is 29, with
    // 55 for both brackets.
    QTest::newRow("padding word") << std::string("<PAD>") << padded({55, 41, 26, 29, 55});
    QTest::newRow("empty") << std::string() << padded({});
    QTest::newRow("17 letters") << std::string("abcdefghijklmnopq")
                                << std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
}

void TestEnglishPunctuation::characterIds()
{
    QFETCH(std::string, word);
    QFETCH(std::vector<int>, ids);
    QCOMPARE(EnglishCharacterIds(word), ids);
}

void TestEnglishPunctuation::punctuate_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("punctuated");

    QTest::newRow("capitalise, then full stop") << std::string("quiet maze") << std::string("Quiet maze. ");
    QTest::newRow("comma") << std::string("walk home") << std::string("walk, home ");
    QTest::newRow("question mark") << std::string("why not") << std::string("why? not ");
    QTest::newRow("both labels on one word") << std::string("quick") << std::string("Quick, ");
    // The words are "walk", "" and "home"; the empty one adds just its own space.
    QTest::newRow("two spaces make an empty word") << std::string("walk  home") << std::string("walk,  home ");
    QTest::newRow("trailing space") << std::string("maze ") << std::string("maze.  ");
    // The long word leaves out k and q, so it carries no flag and the full stop comes from the z
    // in maze.
    QTest::newRow("17 letters still punctuated") << std::string("abcdefghijlmnoprs maze")
                                                 << std::string("abcdefghijlmnoprs maze. ");
    // One word over the 17 ids turns off the marks for the whole text, and here the spaces come
    // before the words instead of after them.
    QTest::newRow("18 letters turn punctuation off") << std::string("abcdefghijlmnoprst quiet maze")
                                                     << std::string(" abcdefghijlmnoprst quiet maze");
    QTest::newRow("capital only for a lowercase letter") << std::string("1quiet") << std::string("1quiet ");
    QTest::newRow("empty") << std::string() << std::string();
}

void TestEnglishPunctuation::punctuate()
{
    QFETCH(std::string, text);
    QFETCH(std::string, punctuated);
    QCOMPARE(PunctuateEnglish(text), punctuated);
}

void TestEnglishPunctuation::emptyWordNeverCapitalised()
{
    QVERIFY(Load("capitalised", true));
    QCOMPARE(PunctuateEnglish("walk  home"), std::string("Walk,  Home "));
    // A single space splits into two empty words, each giving one space. With label 1 preferred
    // everywhere, this shows that capitalising copes with a word that has no first letter.
    QCOMPARE(PunctuateEnglish(" "), std::string("  "));
    QVERIFY(Load("plain", false));
}

void TestEnglishPunctuation::failedLoadPassesTextThrough()
{
    QTemporaryDir empty;
    QVERIFY(!LoadEnglishPunctuationModel(empty.path().toStdString(), m_buffer.get(), kBufferFloats));
    // The model loaded earlier is no longer used after a failed load, otherwise this would give
    // "Quiet maze. ".
    QCOMPARE(PunctuateEnglish("quiet maze"), std::string("quiet maze"));
    // The model file is intact here; the load fails because 1000 floats are too few for it.
    QVERIFY(!LoadEnglishPunctuationModel(m_dir.filePath("plain").toStdString(), m_buffer.get(), 1000));
    // A failed load must not block a later one into the same buffer.
    QVERIFY(Load("plain", false));
    QCOMPARE(PunctuateEnglish("quiet maze"), std::string("Quiet maze. "));
}

QTEST_APPLESS_MAIN(TestEnglishPunctuation)
#include "tst_englishpunctuation.moc"
