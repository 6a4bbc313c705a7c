/*
 * Checks the arithmetic, ordering, rounding and serialisation of a weight made of two costs, then
 * runs OpenFst's ShortestPath over it. Table-driven slots take their rows from the matching _data
 * slot, while the randomised ones draw weights from engines with fixed seeds, so a failure can be
 * repeated. The random shortest-path test lists path weights with AllPathWeights and folds them
 * with Plus, so it relies on the laws that the earlier slots check. The slots share no state
 * beyond the constants and helpers at the top.
 */
#include "lattice/LatticeWeight.h"

#include "../base/StderrCapture.h"

#include <fst/shortest-path.h>
#include <fst/vector-fst.h>

#include <QTest>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

using fst::LatticeArc;
using fst::LatticeWeight;

// QTest columns hold their values in QVariant, which needs this registration. It must stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(LatticeWeight)

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Compared exactly, including the double space and the newline. The header that precedes it in the
// output holds a source line number and is checked separately.
const char kDivideWarning[] =
    "LatticeWeightTpl::Divide, NaN or invalid number produced. [dividing by zero?]  Returning zero\n";

// Treats two NaNs as equal, which operator== would not. Other values go through ==, so 0.0 and
// -0.0 also count as the same.
bool SameBits(const LatticeWeight &a, const LatticeWeight &b)
{
    auto same = [](float x, float y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
    return same(a.GraphCost(), b.GraphCost()) && same(a.AcousticCost(), b.AcousticCost());
}

// Small integer-valued costs keep float sums exact, so the laws hold with ==.
LatticeWeight RandomWeight(std::mt19937 &rng)
{
    // Both ends are inclusive. A product of three weights stays within 60 in magnitude per cost,
    // far inside the range where float holds integers exactly.
    std::uniform_int_distribution<int> cost(-8, 20);
    // About one draw in ten is Zero, so the identity and annihilator cases also turn up inside the
    // random laws.
    if (rng() % 10 == 0)
        return LatticeWeight::Zero();
    return LatticeWeight(float(cost(rng)), float(cost(rng)));
}

// Every successful path of an acyclic FST: its Times-product of weights.
void AllPathWeights(const fst::VectorFst<LatticeArc> &f, int state, LatticeWeight sofar,
                    std::vector<LatticeWeight> *out)
{
    // A final weight of Zero marks a state as not final. A final state may still have outgoing
    // arcs, so the walk goes on after recording a path.
    const LatticeWeight final = f.Final(state);
    if (final != LatticeWeight::Zero())
        out->push_back(Times(sofar, final));
    // Recursion ends only because the FST has no cycle. Each call gets its own copy of the product
    // so far, so sibling branches do not disturb each other.
    for (fst::ArcIterator<fst::VectorFst<LatticeArc>> it(f, state); !it.Done(); it.Next())
        AllPathWeights(f, it.Value().nextstate, Times(sofar, it.Value().weight), out);
}

} // namespace

// QTest runs the private slots in declaration order and calls a slot once for each row of its
// _data partner. Since Q_OBJECT is used in a .cpp file, the .moc include at the end is required.
class TestLatticeWeight : public QObject
{
    Q_OBJECT

private slots:
    void plus_data();
    void plus();
    void naturalLessIsPlusOrder();
    void semiringLawsOnRandomWeights();
    void divide_data();
    void divide();
    void member_data();
    void member();
    void quantize_data();
    void quantize();
    void typeAndProperties();
    void binaryAndTextRoundTrip();
    void shortestPathMatchesBruteForce();
    void shortestPathThroughCycle();
};

void TestLatticeWeight::plus_data()
{
    QTest::addColumn<LatticeWeight>("w1");
    QTest::addColumn<LatticeWeight>("w2");
    QTest::addColumn<LatticeWeight>("expected");
    // Both sums are 3, so the tie is broken by the graph cost, 1 against 2. The next row swaps the
    // arguments to show that position does not matter.
    QTest::newRow("equal sums: smaller graph cost (first)") << LatticeWeight(1, 2) << LatticeWeight(2, 1)
                                                            << LatticeWeight(1, 2);
    QTest::newRow("equal sums: smaller graph cost (second)") << LatticeWeight(2, 1) << LatticeWeight(1, 2)
                                                             << LatticeWeight(1, 2);
    // The sums are 1 and 2, so the first weight wins although its graph cost is the larger one.
    QTest::newRow("smaller sum wins") << LatticeWeight(5, -4) << LatticeWeight(0, 2) << LatticeWeight(5, -4);
    QTest::newRow("anything beats Zero") << LatticeWeight::Zero() << LatticeWeight(100, 100)
                                         << LatticeWeight(100, 100);
    QTest::newRow("Zero is the identity") << LatticeWeight(3, 4) << LatticeWeight::Zero() << LatticeWeight(3, 4);
}

void TestLatticeWeight::plus()
{
    QFETCH(LatticeWeight, w1);
    QFETCH(LatticeWeight, w2);
    QFETCH(LatticeWeight, expected);
    QVERIFY(Plus(w1, w2) == expected);
}

void TestLatticeWeight::naturalLessIsPlusOrder()
{
    const fst::NaturalLess<LatticeWeight> less;
    QVERIFY(less(LatticeWeight(1, 2), LatticeWeight(2, 1)));
    QVERIFY(!less(LatticeWeight(2, 1), LatticeWeight(1, 2)));
    // The order must be strict: a weight is not less than itself.
    QVERIFY(!less(LatticeWeight(1, 2), LatticeWeight(1, 2)));
    QVERIFY(less(LatticeWeight(0, 0), LatticeWeight::Zero()));
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // Roughly one pair in a hundred is Zero with Zero. There Plus(a, b) == a holds, and only
        // the a != b part makes the expected result false.
        const LatticeWeight a = RandomWeight(rng), b = RandomWeight(rng);
        // OpenFst's generic definition for idempotent weights.
        QCOMPARE(less(a, b), a != b && Plus(a, b) == a);
    }
}

void TestLatticeWeight::semiringLawsOnRandomWeights()
{
    std::mt19937 rng(17);
    const LatticeWeight zero = LatticeWeight::Zero(), one = LatticeWeight::One();
    for (int i = 0; i < 3000; ++i) {
        const LatticeWeight a = RandomWeight(rng), b = RandomWeight(rng), c = RandomWeight(rng);
        QVERIFY(Plus(a, b) == Plus(b, a));
        QVERIFY(Plus(Plus(a, b), c) == Plus(a, Plus(b, c)));
        QVERIFY(Plus(a, a) == a);
        QVERIFY(Plus(a, zero) == a);
        QVERIFY(Times(a, one) == a && Times(one, a) == a);
        QVERIFY(Times(a, b) == Times(b, a));
        QVERIFY(Times(Times(a, b), c) == Times(a, Times(b, c)));
        // Adding a finite cost to infinity leaves infinity, so Zero absorbs every factor drawn
        // here.
        QVERIFY(Times(a, zero) == zero);
        // Distributivity holds because Times adds the same costs to both
        // candidates and keeps their order.
        QVERIFY(Times(a, Plus(b, c)) == Plus(Times(a, b), Times(a, c)));
        // Path property: Plus picks one of its arguments.
        const LatticeWeight p = Plus(a, b);
        // Together with idempotence this lets a shortest-path search keep one best candidate
        // instead of merging several into a new value.
        QVERIFY(p == a || p == b);
        // With b equal to Zero the division would compute infinity minus infinity, which is NaN,
        // and return Zero with a warning instead of a.
        if (a != zero && b != zero) {
            QVERIFY(Divide(Times(a, b), b) == a);
            // Left division must agree with the default one because Times is commutative.
            QVERIFY(Divide(Times(a, b), b, fst::DIVIDE_LEFT) == a);
        }
        QVERIFY(a.Reverse() == a);
        // Equal pairs are mostly two Zeros, about 30 in 3000 rounds. Equal weights with different
        // hashes would break hash tables keyed by weight.
        if (a == b)
            QCOMPARE(a.Hash(), b.Hash());
    }
}

void TestLatticeWeight::divide_data()
{
    QTest::addColumn<LatticeWeight>("w1");
    QTest::addColumn<LatticeWeight>("w2");
    QTest::addColumn<LatticeWeight>("expected");
    QTest::addColumn<bool>("warns");
    // Costs are subtracted one by one: 5 - 2 = 3 and 3 - 4 = -1. A negative result is valid and
    // prints nothing.
    QTest::newRow("plain difference") << LatticeWeight(5, 3) << LatticeWeight(2, 4) << LatticeWeight(3, -1)
                                      << false;
    // 1 minus infinity is minus infinity, which is not a valid cost, so the result falls back to
    // Zero and a warning is printed.
    QTest::newRow("by Zero: warning") << LatticeWeight(1, 1) << LatticeWeight::Zero() << LatticeWeight::Zero()
                                      << true;
    // Infinity minus 1 is still infinity in both costs, which is Zero itself, so there is nothing
    // to warn about.
    QTest::newRow("Zero by a weight: quiet") << LatticeWeight::Zero() << LatticeWeight(1, 1)
                                             << LatticeWeight::Zero() << false;
    QTest::newRow("Zero by Zero: NaN, warning") << LatticeWeight::Zero() << LatticeWeight::Zero()
                                                << LatticeWeight::Zero() << true;
    QTest::newRow("NaN operand: warning") << LatticeWeight(kNaN, 0) << LatticeWeight(1, 1)
                                          << LatticeWeight::Zero() << true;
}

void TestLatticeWeight::divide()
{
    QFETCH(LatticeWeight, w1);
    QFETCH(LatticeWeight, w2);
    QFETCH(LatticeWeight, expected);
    QFETCH(bool, warns);
    // Must be created before Divide runs, or the warning would miss the capture.
    StderrCapture capture;
    const LatticeWeight result = Divide(w1, w2);
    QVERIFY(result == expected);
    const std::string text = capture.Text();
    if (!warns) {
        QCOMPARE(text, std::string());
        return;
    }
    // rfind with position 0 tests for a prefix. The line number after the last colon is left out,
    // so edits to the header do not break the test.
    QVERIFY2(text.rfind("WARNING (fst::Divide():lattice/LatticeWeight.h:", 0) == 0, text.c_str());
    // The parenthesis after "Divide(" is followed by a colon, so the first ") " is the one that
    // closes the header, and the message starts two characters later.
    const size_t close = text.find(") ");
    QCOMPARE(text.substr(close + 2), std::string(kDivideWarning));
}

void TestLatticeWeight::member_data()
{
    QTest::addColumn<LatticeWeight>("w");
    QTest::addColumn<bool>("member");
    // A weight is a member when both costs are finite or both are plus infinity. One infinite cost
    // beside a finite one, minus infinity and NaN are all refused.
    QTest::newRow("(+inf, 0)") << LatticeWeight(kInf, 0) << false;
    QTest::newRow("(+inf, +inf)") << LatticeWeight(kInf, kInf) << true;
    QTest::newRow("(0, -inf)") << LatticeWeight(0, -kInf) << false;
    QTest::newRow("(NaN, 1)") << LatticeWeight(kNaN, 1) << false;
    QTest::newRow("(-3, 7)") << LatticeWeight(-3, 7) << true;
    QTest::newRow("One") << LatticeWeight::One() << true;
    QTest::newRow("NoWeight") << LatticeWeight::NoWeight() << false;
}

void TestLatticeWeight::member()
{
    QFETCH(LatticeWeight, w);
    QFETCH(bool, member);
    QCOMPARE(w.Member(), member);
}

void TestLatticeWeight::quantize_data()
{
    QTest::addColumn<LatticeWeight>("w");
    QTest::addColumn<float>("delta");
    QTest::addColumn<LatticeWeight>("expected");
    // In steps of 1/1024, 0.0004 is 0.41 steps and rounds to 0, while 0.0006 is 0.61 steps and
    // rounds to one step, 0.0009765625.
    QTest::newRow("1/1024 of (0.0004, 0.0006)") << LatticeWeight(0.0004f, 0.0006f) << 1.0f / 1024
                                               << LatticeWeight(0, 0.0009765625f);
    // 1.26 is 2.52 halves and goes to 3, giving 1.5; -0.74 is -1.48 halves and goes to -1, giving
    // -0.5.
    QTest::newRow("to halves") << LatticeWeight(1.26f, -0.74f) << 0.5f << LatticeWeight(1.5f, -0.5f);
    // The sum decides the non-finite cases, so the finite 3 is overwritten too and the result is a
    // proper Zero.
    QTest::newRow("+inf sum: both +inf") << LatticeWeight(kInf, 3) << 0.5f << LatticeWeight(kInf, kInf);
    QTest::newRow("-inf sum: both -inf") << LatticeWeight(2, -kInf) << 0.5f << LatticeWeight(-kInf, -kInf);
    // Plus and minus infinity add up to NaN, which then fills both costs.
    QTest::newRow("NaN sum: both NaN") << LatticeWeight(kInf, -kInf) << 0.5f << LatticeWeight(kNaN, kNaN);
}

void TestLatticeWeight::quantize()
{
    QFETCH(LatticeWeight, w);
    QFETCH(float, delta);
    QFETCH(LatticeWeight, expected);
    // The NaN row could never pass with ==.
    QVERIFY(SameBits(w.Quantize(delta), expected));
}

void TestLatticeWeight::typeAndProperties()
{
    QCOMPARE(LatticeWeight::Type(), std::string("lattice4"));
    // Comparing addresses checks that each call returns a reference to the same string object, not
    // just equal text.
    QCOMPARE(&LatticeWeight::Type(), &LatticeWeight::Type());
    const uint64_t props = LatticeWeight::Properties();
    // Each flag is tested by itself, since masking with all of them at once would pass when only
    // one is set. ShortestPath depends on the path and right-semiring properties.
    for (uint64_t p : {fst::kLeftSemiring, fst::kRightSemiring, fst::kCommutative, fst::kPath, fst::kIdempotent})
        QVERIFY(props & p);
    QCOMPARE(LatticeArc::Type(), std::string("lattice4"));
}

void TestLatticeWeight::binaryAndTextRoundTrip()
{
    for (const LatticeWeight &w : {LatticeWeight(1.5f, -2.25f), LatticeWeight::Zero(), LatticeWeight::One()}) {
        std::stringstream binary;
        w.Write(binary);
        // Starts from a value not in the list, so a Read that leaves the weight untouched is
        // noticed.
        LatticeWeight back(9, 9);
        back.Read(binary);
        QVERIFY(binary);
        QVERIFY(back == w);

        std::stringstream text;
        text << w;
        LatticeWeight parsed(9, 9);
        text >> parsed;
        // Parsing may run into the end of the stream, which sets eofbit. Only failbit means a bad
        // parse, so fail() is tested and not good().
        QVERIFY(!text.fail());
        QVERIFY(parsed == w);
    }
    // A semicolon between the costs must make the extraction fail, not yield a weight from the
    // first number alone.
    std::stringstream bad("1.5;2");
    LatticeWeight parsed;
    bad >> parsed;
    QVERIFY(bad.fail());
}

// Random acyclic lattices: ShortestPath's single path has the best total of
// all paths, found by enumerating them.
void TestLatticeWeight::shortestPathMatchesBruteForce()
{
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 200; ++trial) {
        fst::VectorFst<LatticeArc> lattice;
        // Two to eight states keep the number of paths small enough to enumerate.
        const int states = 2 + int(rng() % 7);
        for (int s = 0; s < states; ++s)
            lattice.AddState();
        lattice.SetStart(0);
        // Arcs only lead to higher state numbers, so there is no cycle. This ends the recursion in
        // AllPathWeights and keeps negative costs from being repeated without limit.
        for (int s = 0; s < states; ++s) {
            for (int t = s + 1; t < states; ++t) {
                const int arcs = int(rng() % 3);
                for (int k = 0; k < arcs; ++k) {
                    LatticeWeight w = RandomWeight(rng);
                    // An arc of weight Zero cannot be part of a successful path, yet
                    // AllPathWeights would still record it. The paths list could then be non-empty
                    // while ShortestPath finds nothing.
                    if (w == LatticeWeight::Zero())
                        w = LatticeWeight::One();
                    lattice.AddArc(s, LatticeArc(1 + int(rng() % 5), int(rng() % 3), w, t));
                }
            }
            // The last state is always final, others about one time in three. State 0 may still
            // have no way to reach a final state, so a lattice without paths is possible.
            if (rng() % 3 == 0 || s == states - 1)
                lattice.SetFinal(s, LatticeWeight(float(rng() % 4), 0));
        }
        std::vector<LatticeWeight> paths;
        AllPathWeights(lattice, 0, LatticeWeight::One(), &paths);
        // Zero is the identity of Plus, so the fold can start from it.
        LatticeWeight best = LatticeWeight::Zero();
        for (const LatticeWeight &w : paths)
            best = Plus(best, w);

        fst::VectorFst<LatticeArc> shortest;
        fst::ShortestPath(lattice, &shortest);
        std::vector<LatticeWeight> found;
        // An empty result has no start state, and kNoStateId must not be used as an index.
        if (shortest.Start() != fst::kNoStateId)
            AllPathWeights(shortest, shortest.Start(), LatticeWeight::One(), &found);
        if (paths.empty()) {
            QVERIFY(found.empty());
            continue;
        }
        QCOMPARE(found.size(), size_t(1));
        // Ties on total and graph cost may pick another path of equal cost.
        QCOMPARE(found[0].TotalCost(), best.TotalCost());
        // Equal total and equal graph cost also fix the acoustic cost, so both parts are covered
        // without requiring the same path.
        QCOMPARE(found[0].GraphCost(), best.GraphCost());
    }
}

void TestLatticeWeight::shortestPathThroughCycle()
{
    // 0 -a-> 1 -b-> 2 (final); a positive-cost loop on 1 is never taken.
    fst::VectorFst<LatticeArc> lattice;
    for (int i = 0; i < 3; ++i)
        lattice.AddState();
    lattice.SetStart(0);
    // Through state 1 the costs are (1, 2) + (0, 4) = (1, 6), total 7. The direct arc costs (3,
    // 5), total 8, and each turn of the loop adds 1.
    lattice.AddArc(0, LatticeArc(1, 1, LatticeWeight(1, 2), 1));
    lattice.AddArc(1, LatticeArc(2, 0, LatticeWeight(0.5f, 0.5f), 1));
    lattice.AddArc(1, LatticeArc(3, 2, LatticeWeight(0, 4), 2));
    lattice.AddArc(0, LatticeArc(4, 3, LatticeWeight(3, 5), 2));
    lattice.SetFinal(2, LatticeWeight::One());
    fst::VectorFst<LatticeArc> shortest;
    fst::ShortestPath(lattice, &shortest);
    std::vector<LatticeWeight> found;
    // Enumerating is possible here because the result is a single path; on the input the loop
    // would recurse without end.
    AllPathWeights(shortest, shortest.Start(), LatticeWeight::One(), &found);
    QCOMPARE(found.size(), size_t(1));
    QVERIFY(found[0] == LatticeWeight(1, 6));
    // The path visits 0, 1 and 2. Taking the direct arc would leave only two states.
    QCOMPARE(shortest.NumStates(), 3);
}

QTEST_APPLESS_MAIN(TestLatticeWeight)
#include "tst_rec_latticeweight.moc"
