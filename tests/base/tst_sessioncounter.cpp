/*
 * Checks that a session number is current from its Begin() until the next Begin() or End(), and
 * that no number is current outside a session.
 */
#include "SessionCounter.h"

#include <QTest>

using ZRASR::SessionCounter;

class TestSessionCounter : public QObject
{
    Q_OBJECT

private slots:
    void nothingIsCurrentBeforeTheFirstSession();
    void replacedSessionIsNoLongerCurrent();
    void endedSessionIsNoLongerCurrent();
};

void TestSessionCounter::nothingIsCurrentBeforeTheFirstSession()
{
    SessionCounter counter;
    QCOMPARE(counter.Current(), quint64(0));
    // Current() returns 0 here, yet 0 must not pass as a session: it means that there is none.
    QVERIFY(!counter.IsCurrent(0));
}

void TestSessionCounter::replacedSessionIsNoLongerCurrent()
{
    SessionCounter counter;
    const quint64 first = counter.Begin();
    QVERIFY(first != 0);
    QVERIFY(counter.IsCurrent(first));

    const quint64 second = counter.Begin();
    QVERIFY(second != first);
    // Beginning again without End() is allowed and retires the first number at once.
    QVERIFY(!counter.IsCurrent(first));
    QVERIFY(counter.IsCurrent(second));
}

void TestSessionCounter::endedSessionIsNoLongerCurrent()
{
    SessionCounter counter;
    const quint64 first = counter.Begin();
    counter.End();
    QVERIFY(!counter.IsCurrent(first));
    QVERIFY(!counter.IsCurrent(0));

    // A new session never reuses the number of an ended one.
    const quint64 second = counter.Begin();
    QVERIFY(second != first);
    QVERIFY(!counter.IsCurrent(first));
}

QTEST_APPLESS_MAIN(TestSessionCounter)
#include "tst_sessioncounter.moc"
