// The n-gram model and scorer: ARPA loading, scores against back-offs worked
// out by hand from the file's numbers, n-gram construction from trie paths,
// and the files that must be refused.

#include "ArpaFile.h"

#include "ctc/NgramModel.h"
#include "ctc/NgramScorer.h"
#include "ctc/PrefixTreeNode.h"

#include <QTest>

#include <stdexcept>

using Words = std::vector<std::string>;
// QTest::addColumn and QFETCH pass values through QMetaType, so a table column can hold Words only
// if the type is known there.
Q_DECLARE_METATYPE(Words)

namespace {

// A trie path root -> words[0] -> ... ; returns its last node.
PrefixTreeNode *Path(PrefixTreeNode *root, const Words &words)
{
    // An empty list returns the root itself. The nodes belong to the trie, so the result is valid
    // only while the root lives, and a second call on the same root reuses the nodes both paths
    // share.
    PrefixTreeNode *node = root;
    for (const std::string &word : words)
        node = node->GetOrAddChild(word);
    return node;
}

// A model of order 1 with no back-off column. The doubled backslashes put single ones in the file,
// as ARPA section headers need.
QByteArray UnigramArpa()
{
    return QByteArray("\\data\\\nngram 1=3\n\n\\1-grams:\n-1\t<s>\n-0.5\tA\n-0.7\tB\n\n\\end\\\n");
}

} // namespace

// Qt Test runs initTestCase first and each X_data before its X. The tests share only the trigram
// file at m_path, which they read and do not change. Each builds its own scorer or model from it,
// so they don't depend on each other's order.
class TestNgramScorer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void vocabulary();
    void unknownListedInTheMiddle();
    void logCondProb_data();
    void logCondProb();
    void stateCarriesContext();
    void makeNgram_data();
    void makeNgram();
    void makeNgramOrderOne();
    void spaceIndex_data();
    void spaceIndex();
    void tokenIndex();
    void singleTokenMode();
    void acceptedLayouts_data();
    void acceptedLayouts();
    void refusedFiles_data();
    void refusedFiles();
    void missingFile();

private:
    // Deletes the directory when the test object goes, so m_path names an existing file for the
    // whole run.
    QTemporaryDir m_dir;
    std::string m_path;
};

void TestNgramScorer::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the remaining functions, so none of them runs
    // with an unusable m_path.
    QVERIFY(m_dir.isValid());
    m_path = WriteModelFile(m_dir, SmallTrigramArpa());
    QVERIFY(!m_path.empty());
}

// The acoustic tokens passed here ("ni", "hao") do not enter the model's vocabulary, which comes
// from the file alone.
void TestNgramScorer::vocabulary()
{
    const NgramScorer scorer(1.0f, 2.6f, m_path, {"<blk>", "ni", "hao"});
    QCOMPARE(scorer.alpha, 1.0f);
    QCOMPARE(scorer.beta, 2.6f);
    QCOMPARE(scorer.order, 3u);
    QCOMPARE(scorer.model->Order(), 3u);
    // "<unk>" was missing: added as 0, the rest in file order.
    QCOMPARE(scorer.model_vocabulary, (Words{"<unk>", "<s>", "</s>", "你", "尼", "好", "号"}));
    QCOMPARE(scorer.model->Index("<unk>"), 0u);
    QCOMPARE(scorer.model->Index("你"), 3u);
    QCOMPARE(scorer.model->Index("号"), 6u);
    // A word the model lacks gets index 0 too, so an index of 0 means "unknown" and not "first
    // word of the file".
    QCOMPARE(scorer.model->Index("吗"), 0u);
    // Six words from the file plus the added "<unk>".
    QCOMPARE(scorer.model->VocabularySize(), size_t(7));
}

// "<unk>" moves from second place to index 0, and the other words keep their file order behind it.
void TestNgramScorer::unknownListedInTheMiddle()
{
    QTemporaryDir dir;
    const std::string path = WriteModelFile(
        dir, "\\data\\\nngram 1=3\n\n\\1-grams:\n-1\tA\n-2\t<unk>\n-3\tB\n\n\\end\\\n");
    const NgramScorer scorer(1.0f, 2.6f, path, {});
    QCOMPARE(scorer.model_vocabulary, (Words{"<unk>", "A", "B"}));
    QCOMPARE(scorer.order, 1u);
    // Shows that probabilities move with their words: B is the third entry in the file and must
    // still give -3, not the -2 listed beside "<unk>".
    QCOMPARE(scorer.LogCondProb({"B"}), -3.0f);
    // The file's own -2 for "<unk>" is not used; the scorer returns its fixed value.
    QCOMPARE(scorer.LogCondProb({"<unk>"}), NgramScorer::kUnknownLogProb);
}

void TestNgramScorer::logCondProb_data()
{
    QTest::addColumn<Words>("words");
    QTest::addColumn<float>("expected");

    // Each expected value is the back-off sum read off SmallTrigramArpa().
    QTest::newRow("trigram held") << Words{"<s>", "你", "好"} << -0.05f;
    QTest::newRow("bigram held") << Words{"你", "好"} << -0.1f;
    QTest::newRow("unigram") << Words{"你"} << -1.2f;
    QTest::newRow("sentence start alone") << Words{"<s>"} << -99.0f;
    // The bigram is not held, so the back-off of 尼 (-0.2) is added to the unigram 好 (-1.1), giving
    // -1.3.
    QTest::newRow("bigram backs off to unigram") << Words{"尼", "好"} << -0.2f + -1.1f;
    // Each shortening of the context adds one back-off: -0.15 for "<s> 尼", -0.2 for 尼, then the
    // unigram -1.1, in all -1.45.
    QTest::newRow("trigram backs off twice") << Words{"<s>", "尼", "好"} << -0.15f + -0.2f + -1.1f;
    QTest::newRow("trigram backs off to bigram") << Words{"<s>", "你", "号"} << -0.25f + -0.3f + -1.3f;
    // "号 你" has no entry and so no back-off weight; the score is that of the bigram "你 好"
    // unchanged.
    QTest::newRow("context not held costs nothing") << Words{"号", "你", "好"} << -0.1f;
    // The shape MakeNgram gives a path of one word. It scores as the bigram "<s> 你", the doubled
    // start adding nothing.
    QTest::newRow("two sentence starts") << Words{"<s>", "<s>", "你"} << -0.2f;
    QTest::newRow("sentence end trigram") << Words{"你", "好", "</s>"} << -0.02f;
    QTest::newRow("sentence end bigram") << Words{"尼", "好", "</s>"} << -0.3f;
    QTest::newRow("sentence end unigram") << Words{"<s>", "号", "</s>"} << -0.1f + -1.0f;
    // Only the last three words count, so the leading 尼 drops out and the result equals that of
    // the first row.
    QTest::newRow("longer than the order") << Words{"尼", "<s>", "你", "好"} << -0.05f;
    QTest::newRow("unknown last word") << Words{"<s>", "你", "吗"} << -1000.0f;
    // An unknown word decides the score wherever it stands. Backing off past it would have reached
    // "你 好" at -0.1.
    QTest::newRow("unknown first word") << Words{"吗", "你", "好"} << -1000.0f;
    QTest::newRow("unknown marker") << Words{"<unk>"} << -1000.0f;
    QTest::newRow("empty n-gram") << Words{} << -1000.0f;
}

void TestNgramScorer::logCondProb()
{
    QFETCH(Words, words);
    QFETCH(float, expected);
    const NgramScorer scorer(1.0f, 2.6f, m_path, {});
    // QCOMPARE compares floats with a relative tolerance, so the sums in the table need not match
    // the scorer's rounding bit for bit.
    QCOMPARE(scorer.LogCondProb(words), expected);
}

void TestNgramScorer::stateCarriesContext()
{
    // Scoring word by word through the states gives the sentence's
    // probability as the sum of its conditional ones.
    const NgramModel model(m_path, nullptr);
    // The null context holds no words, not even a sentence start, so "<s>" is scored below as a
    // plain unigram at -99.
    NgramModel::State state = model.NullContextState();
    QCOMPARE(state.length, 0u);
    float total = 0.0f;
    for (const char *word : {"<s>", "你", "好", "</s>"}) {
        // BaseScore reads the old state and fills a separate one, which replaces it only after the
        // call. Each word is thus scored against the words before it.
        NgramModel::State next;
        total += model.BaseScore(state, model.Index(word), &next);
        state = next;
    }
    // Four words went in, but a trigram model needs at most two words of context, so the length
    // stops at order - 1.
    QCOMPARE(state.length, 2u);
    // One term for each word: the unigram "<s>", the bigram "<s> 你", the trigram "<s> 你 好" and the
    // trigram "你 好 </s>", in all -99.27.
    QCOMPARE(total, -99.0f + -0.2f + -0.05f + -0.02f);
}

// The model has order 3, so the result has three words. A longer path keeps its last three, and a
// shorter one is filled on the left with "<s>": one for "A B", two for "A".
void TestNgramScorer::makeNgram_data()
{
    QTest::addColumn<Words>("path");
    QTest::addColumn<Words>("ngram");

    QTest::newRow("A B C D") << Words{"A", "B", "C", "D"} << Words{"B", "C", "D"};
    QTest::newRow("A B C") << Words{"A", "B", "C"} << Words{"A", "B", "C"};
    QTest::newRow("A B") << Words{"A", "B"} << Words{"<s>", "A", "B"};
    QTest::newRow("A") << Words{"A"} << Words{"<s>", "<s>", "A"};
}

void TestNgramScorer::makeNgram()
{
    QFETCH(Words, path);
    QFETCH(Words, ngram);
    const NgramScorer scorer(1.0f, 2.6f, m_path, {});
    // The root owns the path's nodes, so it must outlive the MakeNgram call that walks up from the
    // last of them.
    PrefixTreeNode root;
    QCOMPARE(scorer.MakeNgram(Path(&root, path)), ngram);
}

// With order 1 there is no context, so no "<s>" is put in front and a longer path gives its last
// word only.
void TestNgramScorer::makeNgramOrderOne()
{
    QTemporaryDir dir;
    const NgramScorer scorer(1.0f, 2.6f, WriteModelFile(dir, UnigramArpa()), {});
    QCOMPARE(scorer.order, 1u);
    PrefixTreeNode root;
    QCOMPARE(scorer.MakeNgram(Path(&root, {"A"})), Words{"A"});
    // The path starts at the "A" node made by the line above, but its last node is another "A", a
    // child of B.
    QCOMPARE(scorer.MakeNgram(Path(&root, {"A", "B", "A"})), Words{"A"});
    QCOMPARE(scorer.LogCondProb({"B"}), -0.7f);
}

void TestNgramScorer::spaceIndex_data()
{
    QTest::addColumn<Words>("tokens");
    QTest::addColumn<int>("spaceIndex");

    // Positions count from 0, and the last of several spaces wins.
    QTest::newRow("spaces at 4 and 9")
        << Words{"<blk>", "a", "b", "c", " ", "d", "e", "f", "g", " "} << 9;
    QTest::newRow("no space") << Words{"<blk>", "a", "b"} << -1;
    // A token must be exactly one space to count; a longer run of spaces is an ordinary token.
    QTest::newRow("two spaces are no space") << Words{"<blk>", "  ", "a"} << -1;
    QTest::newRow("empty list") << Words{} << -1;
}

void TestNgramScorer::spaceIndex()
{
    QFETCH(Words, tokens);
    QFETCH(int, spaceIndex);
    const NgramScorer scorer(1.0f, 2.6f, m_path, tokens);
    QCOMPARE(scorer.space_index, spaceIndex);
    QCOMPARE(scorer.acoustic_tokens, tokens);
}

// Values in token_index are positions counted from 1, unlike space_index, which counts from 0. The
// list below puts "ni" at 2 and again at 4, so four tokens leave three keys.
void TestNgramScorer::tokenIndex()
{
    NgramScorer scorer(1.0f, 2.6f, m_path, {"<blk>", "ni", "hao", "ni"});
    QCOMPARE(scorer.token_index.size(), size_t(3));
    QCOMPARE(scorer.token_index.at("<blk>"), 1);
    QCOMPARE(scorer.token_index.at("hao"), 3);
    QCOMPARE(scorer.token_index.at("ni"), 4); // the later duplicate wins
    // A new list replaces the index; no key of the old one survives.
    scorer.SetTokenList({"x"});
    QCOMPARE(scorer.token_index.size(), size_t(1));
    QCOMPARE(scorer.token_index.at("x"), 1);
}

// The mode is on both for a model of one-character words and for one of two-character words, so
// word length does not switch it off.
void TestNgramScorer::singleTokenMode()
{
    QTemporaryDir dir;
    const NgramScorer characters(1.0f, 2.6f, m_path, {});
    QVERIFY(characters.single_token_mode);
    const NgramScorer words(
        1.0f, 2.6f,
        WriteModelFile(dir, "\\data\\\nngram 1=2\n\n\\1-grams:\n-1\t你好\n-1\t世界\n\n\\end\\\n"), {});
    QVERIFY(words.single_token_mode);
}

// The three layouts hold the same model, A at -1 and B at -2, so one set of checks serves them
// all.
void TestNgramScorer::acceptedLayouts_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("spaces around the counts")
        << QByteArray("\\data\\\nngram 1 = 2\n\n\\1-grams:\n-1\tA\n-2\tB\n\n\\end\\\n");
    QTest::newRow("carriage returns")
        << QByteArray("\\data\\\r\nngram 1=2\r\n\r\n\\1-grams:\r\n-1\tA\r\n-2\tB\r\n\r\n\\end\\\r\n");
    // Also starts with a blank line, has spaces after an entry and ends without a newline.
    QTest::newRow("spaces instead of tabs, no blank lines")
        << QByteArray("\n\\data\\\nngram 1=2\n\\1-grams:\n-1 A\n-2  B  \n\\end\\");
}

void TestNgramScorer::acceptedLayouts()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const NgramScorer scorer(1.0f, 2.6f, WriteModelFile(dir, content), {});
    // The count of 2 in the file covers its own entries; "<unk>" is added on top of it.
    QCOMPARE(scorer.model_vocabulary, (Words{"<unk>", "A", "B"}));
    QCOMPARE(scorer.LogCondProb({"A"}), -1.0f);
    QCOMPARE(scorer.LogCondProb({"B"}), -2.0f);
}

// The message column holds a fragment that the error text must contain, not the whole text.
void TestNgramScorer::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    // The explicit length keeps the bytes after the first NUL, where a plain C string would end.
    QTest::newRow("binary model")
        << QByteArray("mmap lm http://kheafield.com/code format version 5\n\0\0\0\x01\x02", 57)
        << "is a binary model; ARPA text is expected";
    QTest::newRow("binary bytes") << QByteArray("\x01\0\x02\0\x03", 5)
                                  << "is a binary model; ARPA text is expected";
    QTest::newRow("empty") << QByteArray() << "is not ARPA text: no \\data\\ header";
    QTest::newRow("no counts") << QByteArray("\\data\\\n\n\\1-grams:\n") << "no n-gram counts";
    QTest::newRow("missing section")
        << QByteArray("\\data\\\nngram 1=1\nngram 2=1\n\n\\1-grams:\n-1\tA\n\n\\end\\\n")
        << "no \\2-grams: section";
    // The count promises a second entry where the section already ends, so the error speaks of a
    // bad 1-gram and not of a wrong count.
    QTest::newRow("too few entries")
        << QByteArray("\\data\\\nngram 1=2\n\n\\1-grams:\n-1\tA\n\n\\end\\\n") << "a bad 1-gram";
    QTest::newRow("bad number")
        << QByteArray("\\data\\\nngram 1=1\n\n\\1-grams:\nx\tA\n\n\\end\\\n") << "a bad 1-gram at line 5";
    QTest::newRow("word without unigram")
        << QByteArray("\\data\\\nngram 1=1\nngram 2=1\n\n\\1-grams:\n-1\tA\n\n\\2-grams:\n-1\tA B\n\n\\end\\\n")
        << "the word B without a unigram";
    QTest::newRow("repeated unigram")
        << QByteArray("\\data\\\nngram 1=2\n\n\\1-grams:\n-1\tA\n-1\tA\n\n\\end\\\n") << "a second unigram A";
    QTest::newRow("no end") << QByteArray("\\data\\\nngram 1=1\n\n\\1-grams:\n-1\tA\n") << "no \\end\\";
    // The content stops after the counts, so the order must be refused before any section is
    // looked for.
    QTest::newRow("order 7")
        << QByteArray("\\data\\\nngram 1=1\nngram 2=1\nngram 3=1\nngram 4=1\nngram 5=1\nngram 6=1\nngram 7=1\n")
        << "an order above 6";
    // Counts bound the reading only: no room is made for n-grams that a
    // 50-byte file cannot hold.
    QTest::newRow("huge counts")
        << QByteArray("\\data\\\nngram 1=999999999999\nngram 2=999999999999\n\n\\1-grams:\n-1\tA\n")
        << "the file ends early";
}

void TestNgramScorer::refusedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const std::string path = WriteModelFile(dir, content);
    // Every string contains the empty one, so with an empty path the check below that the message
    // names the file would pass without proving anything.
    QVERIFY(!path.empty());
    try {
        // The constructor does the loading and must throw. QFAIL returns from the test if it does
        // not.
        NgramScorer scorer(1.0f, 2.6f, path, {});
        QFAIL("the file was accepted");
    } catch (const std::runtime_error &error) {
        const QString what = QString::fromUtf8(error.what());
        QVERIFY2(what.contains(QString::fromStdString(path)), qPrintable(what));
        QVERIFY2(what.contains(message), qPrintable(what));
    }
}

void TestNgramScorer::missingFile()
{
    QTemporaryDir dir;
    // Nothing is written to the new directory, so the path is well formed but names no file.
    const std::string path = dir.filePath(kLanguageModelFileName).toStdString();
    try {
        NgramScorer scorer(1.0f, 2.6f, path, {});
        QFAIL("a missing file was accepted");
    } catch (const std::runtime_error &error) {
        const QString what = QString::fromUtf8(error.what());
        QVERIFY2(what.contains(QString::fromStdString(path)) && what.contains("cannot open"), qPrintable(what));
    }
}

// Runs the tests without an application object. The moc include that follows is needed because a
// class with Q_OBJECT is defined in this .cpp file.
QTEST_APPLESS_MAIN(TestNgramScorer)
#include "tst_ngramscorer.moc"
