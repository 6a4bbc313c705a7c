/*
 * Checks the delays that successive NextDelay() calls give: 0 first, then 1000 doubled from call
 * to call up to the ceiling passed to the constructor, and 0 again after Reset().
 */
#include "RestartBackoff.h"

#include <QTest>

using ZRASR::RestartBackoff;

class TestRestartBackoff : public QObject
{
    Q_OBJECT

private slots:
    void delays_data();
    void delays();
    void resetStartsAgainAtOnce();
};

void TestRestartBackoff::delays_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("default ceiling")
        << 30000 << QList<int>{0, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
    // Doubling 2000 would give 4000, so the ceiling 3000 is returned and then repeated.
    QTest::newRow("ceiling between two steps")
        << 3000 << QList<int>{0, 1000, 2000, 3000, 3000};
    // The ceiling also cuts the first step, 1000, down to 50.
    QTest::newRow("ceiling below the first step") << 50 << QList<int>{0, 50, 50};
    QTest::newRow("no delay at all") << 0 << QList<int>{0, 0, 0};
    QTest::newRow("negative ceiling means none") << -5 << QList<int>{0, 0};
}

void TestRestartBackoff::delays()
{
    QFETCH(int, maximum);
    QFETCH(QList<int>, expected);

    RestartBackoff backoff(maximum);
    QList<int> actual;
    for (int i = 0; i < expected.size(); ++i)
        actual << backoff.NextDelay();
    QCOMPARE(actual, expected);
}

void TestRestartBackoff::resetStartsAgainAtOnce()
{
    RestartBackoff backoff;
    backoff.NextDelay();
    backoff.NextDelay();
    // The third delay: 0 and 1000 were consumed by the two calls above.
    QCOMPARE(backoff.NextDelay(), 2000);
    backoff.Reset();
    QCOMPARE(backoff.NextDelay(), 0);
    QCOMPARE(backoff.NextDelay(), 1000);
}

QTEST_APPLESS_MAIN(TestRestartBackoff)
#include "tst_restartbackoff.moc"
