// The CTC prefix beam search: its arithmetic helpers, the search against a
// brute-force sum over every alignment, and with a small language model the
// exact score of the text it must choose.

#include "ArpaFile.h"

#include "ctc/CtcPrefixBeamSearch.h"
#include "ctc/LogSumExp.h"
#include "ctc/NgramScorer.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <map>
#include <random>

using Frames = std::vector<std::vector<float>>;
using Indexes = std::vector<int>;
// Lets the expected index lists travel through a column of a data table. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Indexes)

namespace {

// The position in this list is the column in a frame, and column 0 is the blank.
const std::vector<std::string> kTokens{"<blk>", "a", "b", "c"};
// Token c stands for two words, one of which token a shares.
const TokenToWordMap kWords{{"a", {"A"}}, {"b", {"B"}}, {"c", {"C", "A"}}};

// Probability of every word sequence: the sum over all frame-by-frame choices
// of a blank or one candidate word of one token, each with its token's
// probability, collapsed by merging repeated words not parted by a blank.
std::map<std::string, double> BruteForce(const Frames &frames, const std::vector<std::string> &tokens,
                                         const TokenToWordMap &words)
{
    // Alignments that collapse to the same text add up under one key.
    std::map<std::string, double> sums;
    struct Choice
    {
        std::string word; // empty: blank
        double prob;
    };
    std::vector<std::vector<Choice>> choices;
    for (const auto &frame : frames) {
        // Each word of a token enters with the token's full probability, not a share of it: with c
        // at 0.2, both C and A get 0.2. The totals of all texts may therefore exceed 1.
        std::vector<Choice> options{{std::string(), frame[0]}};
        for (size_t c = 1; c < frame.size(); ++c) {
            const auto found = words.find(tokens[c]);
            if (found == words.end())
                continue;
            for (const std::string &word : found->second)
                options.push_back({word, frame[c]});
        }
        choices.push_back(options);
    }
    // Works as a counter with one digit for each frame. With kWords a frame has five options
    // (blank, A, B, C and A again), so six frames make 5^6 = 15625 alignments. With no frames the
    // loop runs once and gives the empty text probability 1.
    std::vector<size_t> pick(frames.size(), 0);
    while (true) {
        double prob = 1.0;
        std::string text;
        std::string previous;
        for (size_t t = 0; t < frames.size(); ++t) {
            const Choice &choice = choices[t][pick[t]];
            prob *= choice.prob;
            // Repeats are judged by word, not by token: token a followed by token c standing for A
            // gives a single A. A blank sets previous to empty, so A, blank, A gives AA.
            if (!choice.word.empty() && choice.word != previous)
                text += choice.word;
            previous = choice.word;
        }
        sums[text] += prob;
        size_t t = 0;
        // A digit that reaches its end returns to 0 and carries into the next frame. A carry out
        // of the last frame means that every combination has been counted.
        while (t < frames.size() && ++pick[t] == choices[t].size())
            pick[t++] = 0;
        if (t == frames.size())
            break;
    }
    return sums;
}

Frames RandomFrames(std::mt19937 *random, size_t count, size_t width)
{
    std::uniform_real_distribution<float> logit(-3.0f, 3.0f);
    Frames frames(count, std::vector<float>(width));
    for (auto &frame : frames) {
        // Exponentials divided by their sum make each frame add up to 1 with no entry at 0, which
        // matchesBruteForce() needs for its count.
        float sum = 0.0f;
        for (float &p : frame)
            sum += p = std::exp(logit(*random));
        for (float &p : frame)
            p /= sum;
    }
    return frames;
}

// One frame where only the given tokens have probability.
std::vector<float> Frame(std::initializer_list<std::pair<int, float>> probs, size_t width = 4)
{
    std::vector<float> frame(width, 0.0f);
    for (const auto &[token, prob] : probs)
        frame[size_t(token)] = prob;
    return frame;
}

const BeamResult *FindText(const std::vector<BeamResult> &results, const std::string &text)
{
    // The pointer returned points into the caller's vector and lasts only as long as that does;
    // null means the text was not among the results.
    for (const BeamResult &result : results) {
        if (result.second == text)
            return &result;
    }
    return nullptr;
}

} // namespace

// Each BeamResult pairs a negated natural-log score with its text. The best result thus has the
// smallest first value and stands at the front, and the checks flip the sign before they compare
// with a log probability.
class TestCtcPrefixBeamSearch : public QObject
{
    Q_OBJECT

private slots:
    void logSumExp_data();
    void logSumExp();
    void pruneFrameLogProbs_data();
    void pruneFrameLogProbs();
    void zeroProbabilityStaysFinite();
    void engineSettings();
    void optionsCheck();
    void emptyInput();
    void busyFlagStops();
    void matchesBruteForce_data();
    void matchesBruteForce();
    void repeatsMergeUnlessParted();
    void beamBoundsResults();
    void languageModelChoosesText();
    void malformedInputIgnored();

private:
    // Holds the model file of languageModelChoosesText() and removes it when the test object goes.
    QTemporaryDir m_dir;
};

void TestCtcPrefixBeamSearch::logSumExp_data()
{
    QTest::addColumn<float>("a");
    QTest::addColumn<float>("b");
    QTest::addColumn<float>("expected");

    // kLogZero is the finite value used for the log of 0, so adding it to x must give back x.
    QTest::newRow("log zero, x") << kLogZero << -1.5f << -1.5f;
    QTest::newRow("x, log zero") << -1.5f << kLogZero << -1.5f;
    QTest::newRow("both log zero") << kLogZero << kLogZero << kLogZero;
    QTest::newRow("below log zero") << -INFINITY << -2.0f << -2.0f;
    // Adding two equal values raises them by ln 2 = 0.6931472, whatever their size; the row with
    // 80 expects the same step.
    QTest::newRow("0, 0") << 0.0f << 0.0f << 0.6931472f;
    QTest::newRow("quarter and half") << std::log(0.25f) << std::log(0.5f) << std::log(0.75f);
    // e^-200 is far below what a float can show next to 1. QCOMPARE allows a relative error only,
    // so an expected 0 has to be met exactly.
    QTest::newRow("far apart") << -200.0f << 0.0f << 0.0f;
    QTest::newRow("large values") << 80.0f << 80.0f << 80.0f + 0.6931472f;
}

void TestCtcPrefixBeamSearch::logSumExp()
{
    QFETCH(float, a);
    QFETCH(float, b);
    QFETCH(float, expected);
    QCOMPARE(LogSumExp(a, b), expected);
}

void TestCtcPrefixBeamSearch::pruneFrameLogProbs_data()
{
    QTest::addColumn<std::vector<float>>("probs");
    QTest::addColumn<float>("cutoffProb");
    QTest::addColumn<uint>("cutoffCount");
    QTest::addColumn<Indexes>("kept");

    // The expected indexes run from the most to the least probable, 0.5, 0.3, 0.2, which is 1, 2,
    // 0.
    const std::vector<float> three{0.2f, 0.5f, 0.3f};
    QTest::newRow("engine settings keep all") << three << 0.99f << 20u << Indexes{1, 2, 0};
    // 0.5 is short of 0.7, but 0.5 + 0.3 = 0.8 reaches it, so index 0 is dropped. With 0.99 in the
    // row above, all three are needed.
    QTest::newRow("cut-off 0.7 keeps two") << three << 0.7f << 20u << Indexes{1, 2};
    QTest::newRow("count 1 keeps one") << three << 0.99f << 1u << Indexes{1};
    QTest::newRow("cut-off reached at once") << three << 0.1f << 20u << Indexes{1};
    // A cut-off of 1 leaves the count as the only limit. Here it picks the best two; in the next
    // row it drops nothing, and the entries keep the frame's own order.
    QTest::newRow("cut-off 1 takes the count") << three << 1.0f << 2u << Indexes{1, 2};
    QTest::newRow("cut-off 1, count beyond the frame keeps order") << three << 1.0f << 5u << Indexes{0, 1, 2};
    // A frame that has entries never comes back empty, even with a count of 0.
    QTest::newRow("count 0 still keeps one") << three << 0.5f << 0u << Indexes{1};
    QTest::newRow("empty frame") << std::vector<float>{} << 0.99f << 20u << Indexes{};
}

void TestCtcPrefixBeamSearch::pruneFrameLogProbs()
{
    QFETCH(std::vector<float>, probs);
    QFETCH(float, cutoffProb);
    QFETCH(uint, cutoffCount);
    QFETCH(Indexes, kept);
    const auto pruned = PruneFrameLogProbs(probs, cutoffProb, cutoffCount);
    Indexes indexes;
    for (const auto &[index, logProb] : pruned) {
        indexes.push_back(index);
        // The index still refers to the original frame although the list is reordered. The log is
        // taken in double and then narrowed, and the expected value is formed the same way.
        QCOMPARE(logProb, float(std::log(double(probs[size_t(index)]))));
    }
    QCOMPARE(indexes, kept);
}

void TestCtcPrefixBeamSearch::zeroProbabilityStaysFinite()
{
    const auto pruned = PruneFrameLogProbs({0.0f}, 0.99f, 20);
    QCOMPARE(pruned.size(), size_t(1));
    // A probability of 0 gives the log of FLT_MIN, 2^-126, and not minus infinity: -126 *
    // 0.6931472 = -87.33654. The entry is kept although the cut-off is never reached.
    QCOMPARE(pruned[0].second, float(std::log(double(FLT_MIN))));
    QVERIFY(std::abs(pruned[0].second - -87.33654f) < 1e-4f);
}

void TestCtcPrefixBeamSearch::engineSettings()
{
    // Pins the defaults, as a change to one of them alters what the search returns; a deliberate
    // change has to be made here too.
    const CtcSearchOptions options;
    QCOMPARE(options.beam_size, 50u);
    QCOMPARE(options.cutoff_prob, 0.99f);
    QCOMPARE(options.cutoff_count, 20u);
    QCOMPARE(kCtcLmAlpha, 1.0f);
    QCOMPARE(kCtcLmBeta, 2.6f);
    QCOMPARE(kLogZero, -FLT_MAX);
}

void TestCtcPrefixBeamSearch::optionsCheck()
{
    CtcSearchOptions options;
    // The defaults must pass; an exception here would fail the test.
    options.Check();
    options.beam_size = 0;
    QVERIFY_EXCEPTION_THROWN(options.Check(), std::invalid_argument);
    // Back to the defaults before each case, so that only one field is wrong at a time.
    options = CtcSearchOptions();
    options.cutoff_count = 0;
    QVERIFY_EXCEPTION_THROWN(options.Check(), std::invalid_argument);
    options = CtcSearchOptions();
    options.cutoff_prob = 0.0f;
    QVERIFY_EXCEPTION_THROWN(options.Check(), std::invalid_argument);
}

void TestCtcPrefixBeamSearch::emptyInput()
{
    const auto results = CtcPrefixBeamSearch({}, kTokens, kWords, CtcSearchOptions(), nullptr);
    // No frames still give one result: the empty text with probability 1, whose negated log is 0.
    QCOMPARE(results.size(), size_t(1));
    QCOMPARE(results[0].first, -0.0f);
    QCOMPARE(results[0].second, std::string());
}

void TestCtcPrefixBeamSearch::busyFlagStops()
{
    std::mt19937 random(7);
    const Frames frames = RandomFrames(&random, 20, 4);
    // True means stop. It is set before the search starts, and the empty list tells a stopped
    // search from one that found only the empty text.
    std::atomic<bool> busy{true};
    QVERIFY(CtcPrefixBeamSearch(frames, kTokens, kWords, CtcSearchOptions(), nullptr, &busy).empty());
    // Without frames the flag has no effect, and the single empty text comes back as in
    // emptyInput().
    QVERIFY(CtcPrefixBeamSearch({}, kTokens, kWords, CtcSearchOptions(), nullptr, &busy).size() == 1);
    busy = false;
    QVERIFY(!CtcPrefixBeamSearch(frames, kTokens, kWords, CtcSearchOptions(), nullptr, &busy).empty());
}

void TestCtcPrefixBeamSearch::matchesBruteForce_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("frameCount");
    // The frame count runs through 1 to 6, each twice: seed 5 gives 6 frames and seed 6 gives 1.
    for (int seed = 1; seed <= 12; ++seed)
        QTest::addRow("seed %d", seed) << seed << 1 + seed % 6;
}

void TestCtcPrefixBeamSearch::matchesBruteForce()
{
    // Without pruning of any kind the prefix search is exact: each
    // hypothesis's score is the log of its sequence's total probability.
    QFETCH(int, seed);
    QFETCH(int, frameCount);
    std::mt19937 random{uint32_t(seed)};
    const Frames frames = RandomFrames(&random, size_t(frameCount), kTokens.size());
    const auto expected = BruteForce(frames, kTokens, kWords);

    // Nothing is pruned: a cut-off of 1 with a count of 4 admits all four tokens, and up to six
    // words drawn from A, B and C form only 1093 texts, far below the beam of 100000.
    const auto results = CtcPrefixBeamSearch(frames, kTokens, kWords, 100000, 1.0f, 4, nullptr);
    size_t reachable = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        if (i > 0)
            QVERIFY(results[i - 1].first <= results[i].first);
        if (-results[i].first <= kLogZero)
            continue; // a node made for a repeat that never crossed a blank
        ++reachable;
        const auto found = expected.find(results[i].second);
        QVERIFY2(found != expected.end(), results[i].second.c_str());
        // The tolerance covers the difference between the float scores and the sums made in
        // double.
        QVERIFY2(std::abs(-results[i].first - std::log(found->second)) < 1e-4,
                 qPrintable(QString("%1: %2 against %3")
                                .arg(QString::fromStdString(results[i].second))
                                .arg(-results[i].first)
                                .arg(std::log(found->second))));
    }
    // The loop shows that each result is right, the count that none is missing. It holds because
    // the frames contain no zeros, so each text in expected has a real probability.
    QCOMPARE(reachable, expected.size());
}

void TestCtcPrefixBeamSearch::repeatsMergeUnlessParted()
{
    // Token 1 alone reaches the 0.99 cut-off, so the blank is not tried in either frame. AA may
    // then be absent or present with a score of log zero; both are accepted.
    const Frames together{Frame({{1, 1.0f}}), Frame({{1, 1.0f}})};
    auto results = CtcPrefixBeamSearch(together, kTokens, kWords, CtcSearchOptions(), nullptr);
    QCOMPARE(results.front().second, std::string("A"));
    const BeamResult *twice = FindText(results, "AA");
    QVERIFY(!twice || -twice->first <= kLogZero);

    const Frames parted{Frame({{1, 1.0f}}), Frame({{0, 1.0f}}), Frame({{1, 1.0f}})};
    results = CtcPrefixBeamSearch(parted, kTokens, kWords, CtcSearchOptions(), nullptr);
    QCOMPARE(results.front().second, std::string("AA"));
    // The one possible alignment has probability 1, and so a score of 0.
    QVERIFY(std::abs(results.front().first) < 1e-5f);
}

void TestCtcPrefixBeamSearch::beamBoundsResults()
{
    std::mt19937 random(3);
    const Frames frames = RandomFrames(&random, 30, kTokens.size());
    // Thirty frames can spell far more than 50 texts, so the limit is put to the test at each of
    // these widths.
    for (const uint32_t beam : {1u, 3u, 50u}) {
        const auto results = CtcPrefixBeamSearch(frames, kTokens, kWords, beam, 0.99f, 20, nullptr);
        QVERIFY(!results.empty());
        QVERIFY(results.size() <= beam);
        for (size_t i = 1; i < results.size(); ++i)
            QVERIFY(results[i - 1].first <= results[i].first);
    }
}

void TestCtcPrefixBeamSearch::languageModelChoosesText()
{
    // Without a directory WriteModelFile() could not write the model and would return an empty
    // path.
    QVERIFY(m_dir.isValid());
    const std::vector<std::string> tokens{"<blk>", "ni", "hao"};
    // The acoustics cannot tell the homophones apart.
    const TokenToWordMap words{{"ni", {"尼", "你"}}, {"hao", {"号", "好"}}};
    const Frames frames{Frame({{1, 0.9f}, {0, 0.1f}}, 3), Frame({{2, 0.9f}, {0, 0.1f}}, 3),
                        Frame({{0, 0.95f}, {2, 0.05f}}, 3)};

    // Alone, equal scores fall to the byte order of the last word: 号 before 好.
    const auto plain = CtcPrefixBeamSearch(frames, tokens, words, CtcSearchOptions(), nullptr);
    // Which homophone comes first is left open; only the second character is settled by the byte
    // order.
    QVERIFY(plain.front().second == "你号" || plain.front().second == "尼号");

    const NgramScorer scorer(kCtcLmAlpha, kCtcLmBeta, WriteModelFile(m_dir, SmallTrigramArpa()), tokens);
    const auto results = CtcPrefixBeamSearch(frames, tokens, words, CtcSearchOptions(), &scorer);
    QCOMPARE(results.front().second, std::string("你好"));

    // 你 then 好 in frames 0 and 1, or 好 only in frame 2; every path passes
    // the same two word extensions, so the model's terms add on top:
    // log10 P(你|<s> <s>) = -0.2, P(好|<s> 你) = -0.05, P(</s>|你 好) = -0.02.
    const double acoustic = std::log(0.9 * (0.9 * (0.95 + 0.05) + 0.1 * 0.05));
    // The log10 terms have weight 1.0 and each of the two words adds 2.6. With acoustic = ln
    // 0.8145 = -0.2052 this makes -0.2052 - 0.27 + 5.2 = 4.7248, so the negated score in the
    // result is below 0.
    const double expected = acoustic + 1.0 * (-0.2 - 0.05 - 0.02) + 2 * 2.6;
    QVERIFY2(std::abs(-results.front().first - expected) < 1e-4,
             qPrintable(QString("%1 against %2").arg(-results.front().first).arg(expected)));

    // 尼号 pays the back-offs: P(尼|<s> <s>) = -0.9; P(号|<s> 尼) =
    // -0.15 - 0.2 - 1.3; P(</s>|尼 号) = -0.1 - 1.0.
    const BeamResult *other = FindText(results, "尼号");
    // Must come before the pointer is used, as FindText() returns null for a text that the beam
    // dropped.
    QVERIFY(other);
    // The acoustic part and the word bonus equal those of the winner, so the gap of 3.65 - 0.27 =
    // 3.38 comes from the language model alone.
    const double otherExpected = acoustic + (-0.9 - 1.65 - 1.1) + 2 * 2.6;
    QVERIFY(std::abs(-other->first - otherExpected) < 1e-4);
}

void TestCtcPrefixBeamSearch::malformedInputIgnored()
{
    // Frames wider than the token list, a token with no words, empty
    // candidate words and an empty frame: nothing is read out of bounds and
    // no node gets the root's empty word.
    const std::vector<std::string> tokens{"<blk>", "a", "x"};
    const TokenToWordMap words{{"a", {"", "A", ""}}, {"x", {}}};
    // Column 5 has no token, yet its 0.3 is needed to reach the 0.99 cut-off (0.5 + 0.3 + 0.2), so
    // it survives pruning and the search itself has to skip it.
    const Frames frames{Frame({{1, 0.5f}, {2, 0.2f}, {5, 0.3f}}, 6), {}, Frame({{1, 0.7f}, {0, 0.3f}}, 3)};
    const auto results = CtcPrefixBeamSearch(frames, tokens, words, CtcSearchOptions(), nullptr);
    QVERIFY(!results.empty());
    // A is the only non-empty word and two frames carry it, so no text can be longer than AA.
    for (const BeamResult &result : results)
        QVERIFY(result.second.empty() || result.second == "A" || result.second == "AA");
}

// Runs the slots without creating an application object. The generated moc code is included after
// it because the Q_OBJECT class is declared in a .cpp file and the code needs its full definition.
QTEST_APPLESS_MAIN(TestCtcPrefixBeamSearch)
#include "tst_ctcprefixbeamsearch.moc"
