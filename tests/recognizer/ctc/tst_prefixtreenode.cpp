// The prefix trie: child lookup and revival, path collection, the per-frame
// roll of probabilities, and removal, which frees each node once and never
// the root (the AddressSanitizer build checks the frees).

#include "ctc/CtcPrefixBeamSearch.h"
#include "ctc/LogSumExp.h"
#include "ctc/PrefixTreeNode.h"

#include <QTest>

#include <cmath>

using Words = std::vector<std::string>;
// Needed for the table column of collectPath that holds a list of words.
Q_DECLARE_METATYPE(Words)

namespace {

// Counts the node itself and everything below it without looking at alive. Dead nodes are
// therefore included, which lets the removal tests tell a node that was only marked dead from one
// that was deleted.
size_t CountNodes(const PrefixTreeNode &node)
{
    size_t count = 1;
    for (const auto &child : node.children)
        count += CountNodes(*child.second);
    return count;
}

// root -> A -> B -> C, and A -> D.
struct Trie
{
    // Must stay the first member, since members are initialised in the order of declaration and
    // the pointers below are built from it. The root owns the nodes; the pointers only refer to
    // them and dangle once Remove has deleted their node.
    PrefixTreeNode root;
    PrefixTreeNode *a = root.GetOrAddChild("A");
    PrefixTreeNode *b = a->GetOrAddChild("B");
    PrefixTreeNode *c = b->GetOrAddChild("C");
    PrefixTreeNode *d = a->GetOrAddChild("D");
};

} // namespace

// Each test builds a trie of its own, so removals and score changes in one do not reach another.
class TestPrefixTreeNode : public QObject
{
    Q_OBJECT

private slots:
    void freshNode();
    void getOrAddChild();
    void deadChildIsRevived();
    void collectPath_data();
    void collectPath();
    void rollScoresAndCollect();
    void removeLeafTakesDeadAncestors();
    void removeKeepsNodeWithChildren();
    void removeNeverDeletesTheRoot();
    void compareHypotheses_data();
    void compareHypotheses();
};

void TestPrefixTreeNode::freshNode()
{
    const PrefixTreeNode node;
    QCOMPARE(node.log_blank_prev, kLogZero);
    QCOMPARE(node.log_nonblank_prev, kLogZero);
    QCOMPARE(node.log_blank_next, kLogZero);
    QCOMPARE(node.log_nonblank_next, kLogZero);
    QCOMPARE(node.score, kLogZero);
    QVERIFY(node.alive);
    QVERIFY(node.IsRoot());
    QVERIFY(node.parent == nullptr);
    QVERIFY(node.children.empty());
}

void TestPrefixTreeNode::getOrAddChild()
{
    PrefixTreeNode root;
    PrefixTreeNode *ni = root.GetOrAddChild("你");
    PrefixTreeNode *hao = root.GetOrAddChild("好");
    QVERIFY(ni && hao && ni != hao);
    // Asking again for a known token gives the same node and adds no entry, so the size below
    // stays 2. Children keep the order in which they were added.
    QCOMPARE(root.GetOrAddChild("你"), ni);
    QCOMPARE(root.children.size(), size_t(2));
    QCOMPARE(root.children[0].first, std::string("你"));
    QCOMPARE(root.children[1].first, std::string("好"));
    QCOMPARE(ni->parent, &root);
    QCOMPARE(ni->token, std::string("你"));
    QVERIFY(!ni->IsRoot());
}

// Remove leaves B in place because C hangs below it, so trie.b stays valid. GetOrAddChild then
// returns that same node, alive again, with its four probabilities reset so that nothing from its
// earlier life counts.
void TestPrefixTreeNode::deadChildIsRevived()
{
    Trie trie;
    trie.b->log_blank_prev = -1.0f;
    trie.b->log_nonblank_prev = -2.0f;
    trie.b->log_blank_next = -3.0f;
    trie.b->log_nonblank_next = -4.0f;
    trie.b->score = -5.0f;
    trie.b->Remove(); // has a child: stays, dead
    QVERIFY(!trie.b->alive);
    QCOMPARE(trie.a->GetOrAddChild("B"), trie.b);
    QVERIFY(trie.b->alive);
    QCOMPARE(trie.b->log_blank_prev, kLogZero);
    QCOMPARE(trie.b->log_nonblank_prev, kLogZero);
    QCOMPARE(trie.b->log_blank_next, kLogZero);
    QCOMPARE(trie.b->log_nonblank_next, kLogZero);
    // Revival leaves the score alone; it is written anew by RollScoresAndCollect.
    QCOMPARE(trie.b->score, -5.0f);
}

// The walk goes upwards from C, yet the words come out in order from the root. The node where it
// stops is returned and its token is not collected: stopping at A gives "B C". A maxCount of -1
// stands for no limit.
void TestPrefixTreeNode::collectPath_data()
{
    QTest::addColumn<QString>("stopWord");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<Words>("words");
    QTest::addColumn<QString>("stoppedAt");

    QTest::newRow("whole path") << QString() << -1 << Words{"A", "B", "C"} << "root";
    QTest::newRow("one word") << QString() << 1 << Words{"C"} << "B";
    QTest::newRow("two words") << QString() << 2 << Words{"B", "C"} << "A";
    QTest::newRow("stop word") << QString("A") << -1 << Words{"B", "C"} << "A";
    QTest::newRow("stop at itself") << QString("C") << -1 << Words{} << "C";
    QTest::newRow("no words allowed") << QString() << 0 << Words{} << "C";
}

void TestPrefixTreeNode::collectPath()
{
    QFETCH(QString, stopWord);
    QFETCH(int, maxCount);
    QFETCH(Words, words);
    QFETCH(QString, stoppedAt);
    Trie trie;
    Words out;
    PrefixTreeNode *stop = trie.c->CollectPath(&out, stopWord.toStdString(),
                                               maxCount < 0 ? size_t(-1) : size_t(maxCount));
    QCOMPARE(out, words);
    const std::string expected = stoppedAt == "root" ? std::string() : stoppedAt.toStdString();
    QCOMPARE(stop->token, expected);
    // Equal tokens do not prove that it is the same node, so for the root the address is compared
    // as well.
    if (stoppedAt == "root")
        QCOMPARE(stop, &trie.root);

    Words shortForm;
    // Without a stop word and a limit the walk runs up to the root.
    QCOMPARE(trie.d->CollectPath(&shortForm), &trie.root);
    QCOMPARE(shortForm, (Words{"A", "D"}));
}

void TestPrefixTreeNode::rollScoresAndCollect()
{
    Trie trie;
    trie.root.log_blank_next = 0.0f;
    trie.c->log_blank_next = std::log(0.25f);
    trie.c->log_nonblank_next = std::log(0.5f);
    trie.d->log_nonblank_next = -2.0f;
    // Set directly and not through Remove, so only the flag changes.
    trie.b->alive = false; // dead but its child C still counts

    std::vector<PrefixTreeNode *> hypotheses;
    trie.root.RollScoresAndCollect(&hypotheses);
    // A parent comes before its children, and siblings follow the order in which they were added.
    // B is left out as dead, but the walk still goes through it to reach C before D.
    QCOMPARE(hypotheses, (std::vector<PrefixTreeNode *>{&trie.root, trie.a, trie.c, trie.d}));

    QCOMPARE(trie.root.log_blank_prev, 0.0f);
    // The root has only its blank probability of log 1, and kLogZero adds nothing to it, so the
    // score is 0.
    QCOMPARE(trie.root.score, 0.0f);
    QCOMPARE(trie.c->log_blank_prev, std::log(0.25f));
    QCOMPARE(trie.c->log_nonblank_prev, std::log(0.5f));
    // The next values move to prev and are then reset, so the coming frame starts to add up from
    // zero probability.
    QCOMPARE(trie.c->log_blank_next, kLogZero);
    QCOMPARE(trie.c->log_nonblank_next, kLogZero);
    // The score is the log of the sum of both probabilities: 0.25 + 0.5 = 0.75. The tolerance
    // allows for rounding in the log-sum.
    QVERIFY(std::abs(trie.c->score - std::log(0.75f)) < 1e-6f);
    QCOMPARE(trie.d->score, -2.0f);
    // A received no probability in this frame but is alive, so it is collected all the same.
    QCOMPARE(trie.a->score, kLogZero);
}

void TestPrefixTreeNode::removeLeafTakesDeadAncestors()
{
    Trie trie;
    QCOMPARE(CountNodes(trie.root), size_t(5));
    trie.b->Remove(); // dead, keeps C
    QCOMPARE(CountNodes(trie.root), size_t(5));
    // C has no children and is deleted. That leaves B dead and childless, so it goes too, and the
    // climb stops at A, which is alive. Root, A and D remain, and trie.b and trie.c must not be
    // used any more.
    trie.c->Remove(); // C goes, and B with it; A lives on
    QCOMPARE(CountNodes(trie.root), size_t(3));
    QCOMPARE(trie.a->children.size(), size_t(1));
    QCOMPARE(trie.a->children[0].first, std::string("D"));
    // A still has D below it, so it is only marked dead and the count stays 3.
    trie.a->Remove();
    QCOMPARE(CountNodes(trie.root), size_t(3));
    trie.d->Remove(); // D, then the dead A
    QCOMPARE(CountNodes(trie.root), size_t(1));
    QVERIFY(trie.root.children.empty());
}

void TestPrefixTreeNode::removeKeepsNodeWithChildren()
{
    Trie trie;
    trie.a->Remove();
    QVERIFY(!trie.a->alive);
    QCOMPARE(CountNodes(trie.root), size_t(5));
    // A live grandchild keeps the dead chain above it.
    trie.d->Remove();
    // D is gone, but A keeps B and C below it. Root, A, B and C make 4, and trie.a may still be
    // read.
    QCOMPARE(CountNodes(trie.root), size_t(4));
    QVERIFY(!trie.a->alive);
}

void TestPrefixTreeNode::removeNeverDeletesTheRoot()
{
    Trie trie;
    // The root is a member of Trie and was not allocated by a parent, so deleting it would be an
    // error. It is only marked dead.
    trie.root.Remove();
    QVERIFY(!trie.root.alive);
    // The order matters, as each call needs a node that still exists. A is alive when D goes and
    // so survives until its own turn; had A been removed before D, removing D would have deleted A
    // as well.
    trie.c->Remove();
    trie.b->Remove();
    trie.d->Remove();
    trie.a->Remove();
    QCOMPARE(CountNodes(trie.root), size_t(1));
    // Still a usable root.
    PrefixTreeNode *again = trie.root.GetOrAddChild("A");
    QCOMPARE(again->parent, &trie.root);

    // A root without children or parent takes the same path: marked dead, not deleted.
    PrefixTreeNode lone;
    lone.Remove();
    QVERIFY(!lone.alive);
}

// The higher score comes first, whatever the tokens are. Equal scores are ordered by the UTF-8
// bytes of the tokens: 你 starts with E4 and 尼 with E5, so 你 comes first.
void TestPrefixTreeNode::compareHypotheses_data()
{
    QTest::addColumn<float>("scoreA");
    QTest::addColumn<QString>("tokenA");
    QTest::addColumn<float>("scoreB");
    QTest::addColumn<QString>("tokenB");
    QTest::addColumn<bool>("aFirst");

    QTest::newRow("higher score first") << -1.0f << "好" << -2.0f << "你" << true;
    QTest::newRow("lower score after") << -2.0f << "你" << -1.0f << "好" << false;
    QTest::newRow("equal scores, bytes ascending") << -1.0f << "你" << -1.0f << "尼" << true;
    QTest::newRow("equal scores, bytes descending") << -1.0f << "尼" << -1.0f << "你" << false;
    QTest::newRow("proper prefix first") << -1.0f << "a" << -1.0f << "ab" << true;
    // Neither of two equal nodes comes before the other. std::sort and its relatives need this of
    // a comparison.
    QTest::newRow("equal tokens") << -1.0f << "a" << -1.0f << "a" << false;
}

void TestPrefixTreeNode::compareHypotheses()
{
    QFETCH(float, scoreA);
    QFETCH(QString, tokenA);
    QFETCH(float, scoreB);
    QFETCH(QString, tokenB);
    QFETCH(bool, aFirst);
    // Both nodes stand alone without a parent, so only score and token can decide the order.
    PrefixTreeNode a(tokenA.toStdString(), nullptr);
    PrefixTreeNode b(tokenB.toStdString(), nullptr);
    a.score = scoreA;
    b.score = scoreB;
    QCOMPARE(CompareHypotheses(&a, &b), aFirst);
}

// Runs without an application object; the moc include after it supplies the code for the Q_OBJECT
// class defined above.
QTEST_APPLESS_MAIN(TestPrefixTreeNode)
#include "tst_prefixtreenode.moc"
