// CRF Viterbi decoding against the best of every label sequence, and its
// tie and floor rules.

#include "punctuation/CrfViterbiDecode.h"

#include <QTest>

#include <random>

using Labels = std::vector<int>;
Q_DECLARE_METATYPE(Labels)

namespace {

// The highest-scoring sequence by trying them all; ties keep the first found
// in counting order, which only matters for the designed-tie rows.
Labels BruteForce(const std::vector<float> &emissions, int steps, int labels, const std::vector<float> &transitions)
{
    // Needs at least one step, since path[0] is read before any check; the row without steps is
    // therefore a designed one. The cost is labels to the power of steps.
    Labels best;
    double bestScore = -1e300;
    Labels path(size_t(steps), 0);
    while (true) {
        double score = emissions[size_t(path[0])];
        // Transitions are stored row by row as previous label * labels + next label, so with 3
        // labels going from 1 to 2 reads entry 5.
        for (int t = 1; t < steps; ++t)
            score += transitions[size_t(path[size_t(t - 1)] * labels + path[size_t(t)])]
                + emissions[size_t(t * labels + path[size_t(t)])];
        // The strict comparison keeps the earlier path on equal scores.
        if (score > bestScore) {
            bestScore = score;
            best = path;
        }
        // Counts like an odometer whose last step turns fastest: with two steps and two labels the
        // paths are 00, 01, 10, 11. A digit that reaches labels goes back to 0 and carries to the
        // step before it; a carry past step 0 leaves t at -1 and ends the search.
        int t = steps - 1;
        while (t >= 0 && ++path[size_t(t)] == labels)
            path[size_t(t--)] = 0;
        if (t < 0)
            break;
    }
    return best;
}

} // namespace

class TestCrfViterbiDecode : public QObject
{
    Q_OBJECT

private slots:
    void matchesBruteForce_data();
    void matchesBruteForce();
    void designed_data();
    void designed();
};

void TestCrfViterbiDecode::matchesBruteForce_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("labels");
    // Both sizes come from the same remainder, so there is always one label more than steps. The
    // largest case, seed 5, has 6 steps and 7 labels, which is 117649 paths.
    for (int seed = 1; seed <= 20; ++seed)
        QTest::addRow("seed %d", seed) << seed << 1 + seed % 6 << 2 + seed % 6;
}

void TestCrfViterbiDecode::matchesBruteForce()
{
    QFETCH(int, seed);
    QFETCH(int, steps);
    QFETCH(int, labels);
    std::mt19937 random{uint32_t(seed)};
    // With at most 6 steps no path can score below -55, so the floor rules stay out of this
    // comparison.
    std::uniform_real_distribution<float> value(-5.0f, 5.0f);
    std::vector<float> emissions(size_t(steps * labels));
    std::vector<float> transitions(size_t(labels * labels));
    for (float &e : emissions)
        e = value(random);
    for (float &t : transitions)
        t = value(random);
    QCOMPARE(CrfViterbiDecode(emissions.data(), steps, labels, transitions.data()),
             BruteForce(emissions, steps, labels, transitions));
}

void TestCrfViterbiDecode::designed_data()
{
    QTest::addColumn<std::vector<float>>("emissions");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("labels");
    QTest::addColumn<std::vector<float>>("transitions");
    QTest::addColumn<Labels>("expected");

    const std::vector<float> free2(4, 0.0f);
    QTest::newRow("one step is the best emission") << std::vector<float>{0.1f, 0.7f, 0.3f} << 1 << 3
                                                   << std::vector<float>(9, 0.0f) << Labels{1};
    QTest::newRow("no steps") << std::vector<float>{} << 0 << 2 << free2 << Labels{};
    // The emissions alone would pick 0, 0, but its transition brings that path to 1 - 5 + 1 = -3,
    // while 0, 1 scores 1.5 and 1, 0 scores 1.
    QTest::newRow("transitions override emissions")
        << std::vector<float>{1.0f, 0.0f, 1.0f, 0.5f} << 2 << 2 << std::vector<float>{-5.0f, 0.0f, 0.0f, 0.0f}
        << Labels{0, 1};
    QTest::newRow("equal scores keep the smaller labels")
        << std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f} << 3 << 2 << free2 << Labels{0, 0, 0};
    QTest::newRow("all final scores at the floor give label 0")
        << std::vector<float>{-20000.0f, -20000.0f} << 1 << 2 << free2 << Labels{0};
    QTest::newRow("final just above the floor counts")
        << std::vector<float>{-20000.0f, -9998.0f} << 1 << 2 << free2 << Labels{1};
    // An exhaustive search would choose 1, 0 here, because label 1 starts higher; the expected
    // result differs from it on purpose.
    QTest::newRow("paths below -99999 never replace the start")
        << std::vector<float>{0.0f, 1.0f, -200000.0f, -200000.0f} << 2 << 2 << free2 << Labels{0, 0};
}

void TestCrfViterbiDecode::designed()
{
    QFETCH(std::vector<float>, emissions);
    QFETCH(int, steps);
    QFETCH(int, labels);
    QFETCH(std::vector<float>, transitions);
    QFETCH(Labels, expected);
    QCOMPARE(CrfViterbiDecode(emissions.data(), steps, labels, transitions.data()), expected);
}

QTEST_APPLESS_MAIN(TestCrfViterbiDecode)
#include "tst_crfviterbidecode.moc"
