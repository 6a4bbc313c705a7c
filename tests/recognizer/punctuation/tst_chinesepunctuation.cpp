// Chinese punctuation on a full-size model with designed weights: every
// known character carries its own dimension through the convolutions, the
// forward LSTM and the dense layers to the label it stands for, so the marks
// of a text are known in advance. The CRF's transitions are zero unless a
// test designs them.

#include "punctuation/ChinesePunctuation.h"

#include "PunctuationModelWriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Pieces = std::vector<std::string>;
Q_DECLARE_METATYPE(Pieces)
Q_DECLARE_METATYPE(std::string)

namespace {

using recognizer_test::TensorFill;

constexpr int kDimensions = 8; // characters with ids 1 ... 8 use dimensions 0 ... 7

// Ids 1 to 7 stand for labels 0 to 6; id 8 (the padding character in the
// padding test) for label 1, strongly.
const std::vector<std::pair<std::string, int>> kVocabulary{
    {"你", 1}, {"好", 2}, {"吗", 3}, {"书", 4}, {"名", 5}, {"和", 6}, {"的", 7}, {"】", 8}};

// transitionFromComma: score of going from label 0 to label 1.
TensorFill DesignedWeights(float transitionFromComma)
{
    return [transitionFromComma](int tensor, std::size_t i) -> float {
        const std::size_t row256 = i / 256, col256 = i % 256;
        switch (tensor) {
        case 0: // embedding: id r lights dimension r - 1
            return row256 >= 1 && row256 <= kDimensions && col256 == row256 - 1 ? 1.0f : 0.0f;
        case 1: // width-1 convolutions of both blocks: identity on the used dimensions
        case 9:
            return row256 < kDimensions && col256 == row256 ? 1.0f : 0.0f;
        case 17: { // forward LSTM input weights: candidate gate follows its input
            const std::size_t gate = row256 / 256, unit = row256 % 256;
            return gate == 1 && unit < kDimensions && col256 == unit ? 3.0f : 0.0f;
        }
        case 19: { // gates open, forget closed (with its built-in +1)
            const std::size_t gate = i / 256;
            return gate == 0 ? 20.0f : gate == 2 ? -21.0f : gate == 3 ? 20.0f : 0.0f;
        }
        case 23: { // dense 512 -> 256: the forward half's used dimensions
            const std::size_t row = i / 512, col = i % 512;
            return row < kDimensions && col == row ? 1.0f : 0.0f;
        }
        case 25: // output: dimension l to label l, the padding dimension to label 1
            if (row256 < 7 && col256 == row256)
                return 2.0f;
            return row256 == 1 && col256 == 7 ? 10.0f : 0.0f;
        case 26: // no mark unless a character says otherwise
            return i == 6 ? 0.5f : 0.0f;
        case 27: // transitions
            return i == 0 * 7 + 1 ? transitionFromComma : 0.0f;
        default:
            return 0.0f;
        }
    };
}

} // namespace

class TestChinesePunctuation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void splitCharacters_data();
    void splitCharacters();
    void whole_data();
    void whole();
    void split_data();
    void split();
    void vocabularyRules_data();
    void vocabularyRules();
    void paddingReachesTheCrf();
    void failedLoadPassesTextThrough();

private:
    bool Load(const QString &name, float transitionFromComma);

    QTemporaryDir m_dir;
    std::unique_ptr<float[]> m_buffer{new float[kPunctuationBufferFloats]};
};

bool TestChinesePunctuation::Load(const QString &name, float transitionFromComma)
{
    const QString folder = m_dir.filePath(name);
    if (!QDir().mkpath(folder))
        return false;
    const std::string base = folder.toStdString() + "/";
    if (!QFile::exists(folder + "/capt_model_ch")) {
        // After the pairs: out-of-range ids, a later pair that overrides, and
        // a pair that cannot be read, which ends the vocabulary.
        if (!recognizer_test::WritePunctuationModel(base + "capt_model_ch",
                                                    recognizer_test::ChinesePunctuationTensorSizes(),
                                                    DesignedWeights(transitionFromComma))
            || !recognizer_test::WriteChinesePunctuationVocabulary(
                base + "capt_vocab_ch", kVocabulary, "天 17970\n地 -1\n人 3\n人 2\n山 x\n水 1\n"))
            return false;
    }
    // The folder without its trailing slash: the loader adds it.
    return LoadChinesePunctuationModel(folder.toStdString(), m_buffer.get(), kPunctuationBufferFloats);
}

void TestChinesePunctuation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Nothing loaded yet: text passes through.
    QCOMPARE(PunctuateChineseWhole("你好"), std::string("你好"));
    QCOMPARE(PunctuateChinese("你好"), std::make_pair(std::string(), std::string("你好")));
    QVERIFY(Load("plain", 0.0f));
}

void TestChinesePunctuation::splitCharacters_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<Pieces>("characters");

    QTest::newRow("chinese and ascii") << std::string("你a好") << Pieces{"你", "a", "好"};
    QTest::newRow("empty") << std::string() << Pieces{};
    QTest::newRow("truncated at the end") << std::string("你\xE5\xA5") << Pieces{"你", "\xE5\xA5"};
    QTest::newRow("lone lead byte") << std::string("\xE4") << Pieces{"\xE4"};
    QTest::newRow("four-byte character") << std::string("\xF0\x9F\x98\x80你") << Pieces{"\xF0\x9F\x98\x80", "你"};
    QTest::newRow("truncated four-byte character") << std::string("\xF0\x9F") << Pieces{"\xF0\x9F"};
    QTest::newRow("two-byte character") << std::string("é1") << Pieces{"é", "1"};
    QTest::newRow("stray continuation byte") << std::string("\x80你") << Pieces{"\x80", "你"};
    QTest::newRow("lead byte cut by ascii") << std::string("\xE4" "a") << Pieces{"\xE4", "a"};
}

void TestChinesePunctuation::splitCharacters()
{
    QFETCH(std::string, text);
    QFETCH(Pieces, characters);
    QCOMPARE(SplitChineseCharacters(text), characters);
}

void TestChinesePunctuation::whole_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("punctuated");

    QTest::newRow("comma, full stop, question mark") << std::string("你好吗") << std::string("你，好。吗？");
    QTest::newRow("title marks") << std::string("书名") << std::string("《书名》");
    QTest::newRow("enumeration comma and no mark") << std::string("和的") << std::string("和、的");
    QTest::newRow("one character (no padding)") << std::string("你") << std::string("你，");
    QTest::newRow("opening mark alone") << std::string("书") << std::string("《书");
    QTest::newRow("unknown character") << std::string("天") << std::string("天");
    QTest::newRow("ascii and emoji") << std::string("a\xF0\x9F\x98\x80你") << std::string("a\xF0\x9F\x98\x80你，");
    QTest::newRow("truncated text") << std::string("你\xE5\xA5") << std::string("你，\xE5\xA5");
    QTest::newRow("empty") << std::string() << std::string();
}

void TestChinesePunctuation::whole()
{
    QFETCH(std::string, text);
    QFETCH(std::string, punctuated);
    QCOMPARE(PunctuateChineseWhole(text), punctuated);
}

void TestChinesePunctuation::split_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("finished");
    QTest::addColumn<std::string>("rest");

    QTest::newRow("rest after the last full stop") << std::string("你好的") << std::string("你，好。")
                                                  << std::string("的");
    QTest::newRow("only the last character ends") << std::string("的吗") << std::string("的吗？") << std::string();
    QTest::newRow("nothing ends") << std::string("的和") << std::string() << std::string("的和、");
    QTest::newRow("title marks do not end") << std::string("你书名") << std::string("你，")
                                            << std::string("《书名》");
    QTest::newRow("one character") << std::string("你") << std::string("你，") << std::string();
    QTest::newRow("empty") << std::string() << std::string() << std::string();
}

void TestChinesePunctuation::split()
{
    QFETCH(std::string, text);
    QFETCH(std::string, finished);
    QFETCH(std::string, rest);
    QCOMPARE(PunctuateChinese(text), std::make_pair(finished, rest));
}

void TestChinesePunctuation::vocabularyRules_data()
{
    QTest::addColumn<std::string>("character");
    QTest::addColumn<int>("id");

    QTest::newRow("known") << std::string("你") << 1;
    QTest::newRow("id beyond the embedding skipped") << std::string("天") << 0;
    QTest::newRow("negative id skipped") << std::string("地") << 0;
    QTest::newRow("later pair wins") << std::string("人") << 2;
    QTest::newRow("unreadable pair") << std::string("山") << 0;
    QTest::newRow("after the unreadable pair") << std::string("水") << 0;
    QTest::newRow("unknown") << std::string("龙") << 0;
}

void TestChinesePunctuation::vocabularyRules()
{
    QFETCH(std::string, character);
    QFETCH(int, id);
    QCOMPARE(ChinesePunctuationIds({character}), std::vector<int>{id});
}

void TestChinesePunctuation::paddingReachesTheCrf()
{
    // The padding character scores label 1 ("。") strongly, and label 0 ("，")
    // may not be followed by label 1: with padding the character gives up its
    // comma, without padding it keeps it.
    QVERIFY(Load("padding", -100.0f));
    QCOMPARE(PunctuateChineseWhole("你"), std::string("你，"));
    QCOMPARE(PunctuateChinese("你"), std::make_pair(std::string(), std::string("你")));
    QCOMPARE(ChinesePunctuationLabels(ChinesePunctuationIds({"你", "】", "】"})), (std::vector<int>{6, 1, 1}));
    QVERIFY(Load("plain", 0.0f));
    QCOMPARE(PunctuateChinese("你"), std::make_pair(std::string("你，"), std::string()));
}

void TestChinesePunctuation::failedLoadPassesTextThrough()
{
    QTemporaryDir empty;
    QVERIFY(!LoadChinesePunctuationModel(empty.path().toStdString(), m_buffer.get(), kPunctuationBufferFloats));
    QCOMPARE(PunctuateChineseWhole("你好"), std::string("你好"));
    QVERIFY(Load("plain", 0.0f));
    QVERIFY(!LoadChinesePunctuationModel(m_dir.filePath("plain").toStdString(), m_buffer.get(), 1000));
    QCOMPARE(PunctuateChineseWhole("你好"), std::string("你好"));
    QVERIFY(Load("plain", 0.0f));
    QCOMPARE(PunctuateChineseWhole("你好"), std::string("你，好。"));
}

QTEST_APPLESS_MAIN(TestChinesePunctuation)
#include "tst_chinesepunctuation.moc"
