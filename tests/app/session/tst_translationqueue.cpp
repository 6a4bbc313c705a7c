/*
 * Checks how translation replies are matched to the sentences waiting for them. A test appends
 * source sentences under sequence numbers, feeds replies to OnReply() and reads the returned
 * outcome: whether the number was queued, which sentences the reply released, and the text for the
 * live line. Each test builds its own queue, so no state passes between them.
 */
#include "TranslationQueue.h"

#include <QTest>

using ZRASR::PendingTranslation;
using ZRASR::TranslationQueue;

namespace {

// One translation reply as a test row feeds it in. An empty text stands for a failed translation.
struct Reply
{
    quint64 seq;
    QString text;
};

// Flattens the released sentences to "seq:translation" strings in commit order, so one comparison
// covers both order and pairing. A failed sentence 4 becomes "4:".
QStringList Commits(const TranslationQueue::Outcome &outcome)
{
    QStringList texts;
    for (const PendingTranslation &p : outcome.commits)
        texts << QString::number(p.seq) + QLatin1Char(':') + p.translation;
    return texts;
}

} // namespace

// Registers the list as a Qt metatype, which addColumn() needs for a column type. The macro has to
// stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(QList<Reply>)

class TestTranslationQueue : public QObject
{
    Q_OBJECT

private slots:
    void commitsInRequestOrder_data();
    void commitsInRequestOrder();
    void failedSentenceNeverTakesAnotherTranslation();
    void liveLineReplies_data();
    void liveLineReplies();
    void clearDropsQueueAndLastTranslation();
    void secondReplyForCommittedSentenceIsLive();
};

void TestTranslationQueue::commitsInRequestOrder_data()
{
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<QStringList>("committedPerReply"); // joined with "|" per reply

    QTest::newRow("in order")
        << QList<Reply>{{4, QStringLiteral("a")}, {5, QStringLiteral("b")}, {6, QStringLiteral("c")}}
        << QStringList{QStringLiteral("4:a"), QStringLiteral("5:b"), QStringLiteral("6:c")};
    // Replies 5 and 6 are held while 4 is open and release nothing, hence two empty strings; the
    // reply for 4 then commits all three at once.
    QTest::newRow("5 and 6 before 4")
        << QList<Reply>{{5, QStringLiteral("b")}, {6, QStringLiteral("c")}, {4, QStringLiteral("a")}}
        << QStringList{QString(), QString(), QStringLiteral("4:a|5:b|6:c")};
    QTest::newRow("6 before 4 before 5")
        << QList<Reply>{{6, QStringLiteral("c")}, {4, QStringLiteral("a")}, {5, QStringLiteral("b")}}
        << QStringList{QString(), QStringLiteral("4:a"), QStringLiteral("5:b|6:c")};
    // The empty reply for 4 counts as an answer: it commits as "4:" and frees 5, which was already
    // done. Sentence 6 is then at the head and commits on its own reply.
    QTest::newRow("a failed head still releases the rest")
        << QList<Reply>{{5, QStringLiteral("b")}, {4, QString()}, {6, QStringLiteral("c")}}
        << QStringList{QString(), QStringLiteral("4:|5:b"), QStringLiteral("6:c")};
}

void TestTranslationQueue::commitsInRequestOrder()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(QStringList, committedPerReply);

    TranslationQueue queue;
    queue.Append(4, QStringLiteral("A"));
    queue.Append(5, QStringLiteral("B"));
    queue.Append(6, QStringLiteral("C"));

    QStringList actual;
    for (const Reply &reply : replies) {
        const TranslationQueue::Outcome outcome = queue.OnReply(reply.seq, reply.text);
        QVERIFY(outcome.queued);
        actual << Commits(outcome).join(QLatin1Char('|'));
    }
    QCOMPARE(actual, committedPerReply);
    QVERIFY(queue.IsEmpty());
}

void TestTranslationQueue::failedSentenceNeverTakesAnotherTranslation()
{
    TranslationQueue queue;
    queue.OnReply(1, QStringLiteral("live translation")); // a live line
    queue.Append(2, QStringLiteral("source sentence"));

    const TranslationQueue::Outcome outcome = queue.OnReply(2, QString());
    QVERIFY(outcome.queued);
    QCOMPARE(outcome.commits.size(), 1);
    QCOMPARE(outcome.commits.first().sourceText, QStringLiteral("source sentence"));
    QVERIFY(outcome.commits.first().done);
    QVERIFY(outcome.commits.first().translation.isEmpty());
    // The failure leaves the last translation as the live line set it.
    QCOMPARE(queue.LastTranslation(), QStringLiteral("live translation"));
}

void TestTranslationQueue::liveLineReplies_data()
{
    QTest::addColumn<QList<Reply>>("replies");
    QTest::addColumn<QStringList>("liveTexts");

    QTest::newRow("each reply shown")
        << QList<Reply>{{1, QStringLiteral("a")}, {2, QStringLiteral("b")}}
        << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("a failed live line keeps the last translation")
        << QList<Reply>{{1, QStringLiteral("a")}, {2, QString()}}
        << QStringList{QStringLiteral("a"), QStringLiteral("a")};
    QTest::newRow("a failed live line with none before stays empty")
        << QList<Reply>{{1, QString()}}
        << QStringList{QString()};
}

void TestTranslationQueue::liveLineReplies()
{
    QFETCH(QList<Reply>, replies);
    QFETCH(QStringList, liveTexts);

    TranslationQueue queue;
    // Number 99 gets no reply, so it stays queued while replies 1 and 2, which were not appended,
    // pass through as live text. The final size of 1 shows they did not consume it.
    queue.Append(99, QStringLiteral("held back"));
    QStringList actual;
    for (const Reply &reply : replies) {
        const TranslationQueue::Outcome outcome = queue.OnReply(reply.seq, reply.text);
        QVERIFY(!outcome.queued);
        QVERIFY(outcome.commits.isEmpty());
        actual << outcome.liveText;
    }
    QCOMPARE(actual, liveTexts);
    QCOMPARE(queue.Size(), 1);
}

void TestTranslationQueue::clearDropsQueueAndLastTranslation()
{
    TranslationQueue queue;
    queue.Append(1, QStringLiteral("A"));
    queue.Append(2, QStringLiteral("B"));
    queue.OnReply(2, QStringLiteral("b"));
    queue.Clear();
    QVERIFY(queue.IsEmpty());
    QVERIFY(queue.LastTranslation().isEmpty());

    // A failed live reply falls back on the last translation, so the empty live text shows that
    // Clear() left nothing to fall back on.
    const TranslationQueue::Outcome late = queue.OnReply(1, QString());
    QVERIFY(!late.queued);
    QVERIFY(late.liveText.isEmpty());
}

void TestTranslationQueue::secondReplyForCommittedSentenceIsLive()
{
    TranslationQueue queue;
    queue.Append(7, QStringLiteral("A"));
    QCOMPARE(Commits(queue.OnReply(7, QStringLiteral("a"))), QStringList{QStringLiteral("7:a")});
    // The first reply committed sentence 7 and took it off the queue, so the same number now
    // counts as a live line.
    const TranslationQueue::Outcome again = queue.OnReply(7, QStringLiteral("a2"));
    QVERIFY(!again.queued);
    QCOMPARE(again.liveText, QStringLiteral("a2"));
}

QTEST_APPLESS_MAIN(TestTranslationQueue)
#include "tst_translationqueue.moc"
