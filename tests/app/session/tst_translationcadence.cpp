/*
 * Feeds timed text results to TranslationCadence and checks when it asks for a translation: as a
 * live line, as a queued sentence or not at all. The object keeps a held text, that text's end
 * time and the end time last translated, so each answer depends on the calls before it. English
 * tests use OnIatResult, where the flag announces a new sentence; Chinese tests use OnPqResult,
 * where it marks a complete one. The last tests cover OnWatchdog, which flushes the held text, and
 * Reset.
 */
#include "TranslationCadence.h"

#include <QTest>

using ZRASR::TranslationCadence;

namespace {

struct Result
{
    QString text;
    // End time in milliseconds. A negative value makes the result due at once, whatever the text
    // length.
    int end;
    bool flag; // English: a new sentence begins; other sources: complete sentence
};

// "-" for no request, "live:<text>" for a live line, "sentence:<text>" for a
// queued sentence.
QString Describe(const TranslationCadence::Step &step)
{
    switch (step.request) {
    case TranslationCadence::Request::None:
        return QStringLiteral("-");
    case TranslationCadence::Request::LiveLine:
        return QStringLiteral("live:") + step.text;
    case TranslationCadence::Request::Sentence:
        return QStringLiteral("sentence:") + step.text;
    }
    return QString();
}

} // namespace

// Needed to carry the list as a column of the data tables; it has to stand at global scope, after
// Result is defined.
Q_DECLARE_METATYPE(QList<Result>)

class TestTranslationCadence : public QObject
{
    Q_OBJECT

private slots:
    void isDue_data();
    void isDue();
    void english_data();
    void english();
    void englishSourceLine();
    void chinese_data();
    void chinese();
    void chineseHeldText_data();
    void chineseHeldText();
    void watchdogSendsHeldTextOnce();
    void resetForgetsEverything();
};

// The rows pin down two strict limits on end minus lastTranslatedEnd: more than 1000 ms is due for
// any text, more than 500 ms only for texts of at least six characters.
void TestTranslationCadence::isDue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("lastTranslatedEnd");
    QTest::addColumn<bool>("due");

    QTest::newRow("3 chars, 400 ms") << QStringLiteral("abc") << 400 << 0 << false;
    QTest::newRow("5 chars, exactly 1000 ms") << QStringLiteral("abcde") << 1000 << 0 << false;
    QTest::newRow("5 chars, 1001 ms") << QStringLiteral("abcde") << 1001 << 0 << true;
    QTest::newRow("6 chars, 600 ms") << QStringLiteral("abcdef") << 600 << 0 << true;
    // 1500 - 1000 is exactly 500, which is not yet past the limit; the next row adds one
    // millisecond and is due.
    QTest::newRow("6 chars, exactly 500 ms") << QStringLiteral("abcdef") << 1500 << 1000 << false;
    QTest::newRow("6 chars, 501 ms") << QStringLiteral("abcdef") << 1501 << 1000 << true;
    QTest::newRow("negative end, short") << QStringLiteral("a") << -1 << 0 << true;
    // The negative end wins even over an empty text and a much later last end.
    QTest::newRow("negative end, empty") << QString() << -5 << 100000 << true;
    // The difference is -800, so a result that lies before the last translated one is not due
    // despite its eight characters.
    QTest::newRow("end before last") << QStringLiteral("abcdefgh") << 100 << 900 << false;
    // The true difference is 4294967294, too large for a 32-bit int. Subtracting in int would
    // overflow, so the calculation needs a wider type.
    QTest::newRow("last negative, no overflow") << QStringLiteral("abcdef") << 2147483647 << -2147483647 << true;
    QTest::newRow("Chinese counted per character") << QStringLiteral("今天天气很好") << 700 << 0 << true;
    // One character fewer than the row above at the same 700 ms, so the 1000 ms limit applies.
    QTest::newRow("five Chinese characters are short") << QStringLiteral("今天天气好") << 700 << 0 << false;
}

void TestTranslationCadence::isDue()
{
    QFETCH(QString, text);
    QFETCH(int, end);
    QFETCH(int, lastTranslatedEnd);
    QFETCH(bool, due);

    QCOMPARE(TranslationCadence::IsDue(text, end, lastTranslatedEnd), due);
}

void TestTranslationCadence::english_data()
{
    QTest::addColumn<QList<Result>>("results");
    QTest::addColumn<QStringList>("requests");

    QTest::newRow("short text, early: none")
        << QList<Result>{{QStringLiteral("abc"), 400, false}}
        << QStringList{QStringLiteral("-")};
    QTest::newRow("longer text, past 500 ms: live line")
        << QList<Result>{{QStringLiteral("abcdef"), 600, false}}
        << QStringList{QStringLiteral("live:abcdef")};
    QTest::newRow("negative end: always live")
        << QList<Result>{{QStringLiteral("ab"), -1, false}}
        << QStringList{QStringLiteral("live:ab")};
    // Both first results end within 500 ms and are only held, the longer one replacing the
    // shorter. The flagged third result then releases "hi there", not its own text.
    QTest::newRow("new sentence sends the held sentence")
        << QList<Result>{{QStringLiteral("hi"), 300, false},
                         {QStringLiteral("hi there"), 400, false},
                         {QStringLiteral("Next"), 1200, true}}
        << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("sentence:hi there")};
    // "Next" moves the mark to 1200. "Next one" at 1600 is 400 ms later and waits; "Next one two"
    // at 1800 is 600 ms later and goes live. Counted from 0, the result at 1600 would already have
    // been due.
    QTest::newRow("cadence counts from the new sentence's start")
        << QList<Result>{{QStringLiteral("hi"), 300, false},
                         {QStringLiteral("Next"), 1200, true},
                         {QStringLiteral("Next one"), 1600, false},
                         {QStringLiteral("Next one two"), 1800, false}}
        << QStringList{QStringLiteral("-"), QStringLiteral("sentence:hi"), QStringLiteral("-"),
                       QStringLiteral("live:Next one two")};
    // Sending "abcdef" live leaves nothing held, so "New" has no sentence to release. "New one" at
    // 900 comes too soon to go live, stays held and is released by "Third".
    QTest::newRow("a sentence already shown as live line is not queued")
        << QList<Result>{{QStringLiteral("abcdef"), 600, false},
                         {QStringLiteral("New"), 700, true},
                         {QStringLiteral("New one"), 900, false},
                         {QStringLiteral("Third"), 1000, true}}
        << QStringList{QStringLiteral("live:abcdef"), QStringLiteral("-"), QStringLiteral("-"),
                       QStringLiteral("sentence:New one")};
    // "ab" ends at 300, before the held 400, so "abc" is what the new sentence releases.
    QTest::newRow("an earlier end does not replace the held text")
        << QList<Result>{{QStringLiteral("abc"), 400, false},
                         {QStringLiteral("ab"), 300, false},
                         {QStringLiteral("X"), 500, true}}
        << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("sentence:abc")};
    QTest::newRow("new sentence with nothing held")
        << QList<Result>{{QStringLiteral("First"), 0, true}}
        << QStringList{QStringLiteral("-")};
}

void TestTranslationCadence::english()
{
    QFETCH(QList<Result>, results);
    QFETCH(QStringList, requests);

    // One object serves the whole row, because the held text and the time mark must carry over
    // from result to result.
    TranslationCadence cadence;
    QStringList actual;
    for (const Result &r : results)
        actual << Describe(cadence.OnIatResult(r.text, r.end, r.flag));
    QCOMPARE(actual, requests);
}

// Both "Good" results end before 500 ms, so neither goes live and the text is still held when
// "How" arrives.
void TestTranslationCadence::englishSourceLine()
{
    TranslationCadence cadence;
    QCOMPARE(cadence.OnIatResult(QStringLiteral("Good"), 300, false).sourceLine, QStringLiteral("Good"));
    QCOMPARE(cadence.OnIatResult(QStringLiteral("Good morning"), 450, false).sourceLine,
             QStringLiteral("Good morning"));
    // The first result of the next sentence shows the finished previous one.
    QCOMPARE(cadence.OnIatResult(QStringLiteral("How"), 2000, true).sourceLine, QStringLiteral("Good morning"));
    QCOMPARE(cadence.HeldText(), QStringLiteral("How"));
    QCOMPARE(cadence.HeldEnd(), 2000);
    // Starting a sentence moves the mark to its end time as well, even though "How" itself has not
    // been translated.
    QCOMPARE(cadence.LastTranslatedEnd(), 2000);
}

void TestTranslationCadence::chinese_data()
{
    QTest::addColumn<QList<Result>>("results");
    QTest::addColumn<QStringList>("requests");

    QTest::newRow("nothing held: every partial is a live line")
        << QList<Result>{{QStringLiteral("你"), 100, false}, {QStringLiteral("你好"), 200, false}}
        << QStringList{QStringLiteral("live:你"), QStringLiteral("live:你好")};
    // "我" at 900 is 800 ms after the live line at 100, too soon for a short text. "我们" at 1200 is
    // 1100 ms after it and releases the held sentence instead of itself. With nothing held any
    // more, the next partial goes live.
    QTest::newRow("complete sentences wait for the next due partial")
        << QList<Result>{{QStringLiteral("你"), 100, false},
                         {QStringLiteral("你好世界。"), 800, true},
                         {QStringLiteral("我"), 900, false},
                         {QStringLiteral("我们"), 1200, false},
                         {QStringLiteral("我们今天"), 1300, false}}
        << QStringList{QStringLiteral("live:你"), QStringLiteral("-"), QStringLiteral("-"),
                       QStringLiteral("sentence:你好世界。"), QStringLiteral("live:我们今天")};
    QTest::newRow("several complete sentences go out as one text")
        << QList<Result>{{QStringLiteral("第一句。"), 500, true},
                         {QStringLiteral("第二句。"), 900, true},
                         {QStringLiteral("第三句开始了"), 1600, false}}
        << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("sentence:第一句。第二句。")};
    // At 5000 ms the time limit is long past, so it is the empty text that keeps the held sentence
    // back.
    QTest::newRow("an empty partial with text held is not sent")
        << QList<Result>{{QStringLiteral("好。"), 500, true}, {QString(), 5000, false}}
        << QStringList{QStringLiteral("-"), QStringLiteral("-")};
    QTest::newRow("an empty partial with nothing held is sent")
        << QList<Result>{{QString(), 100, false}}
        << QStringList{QStringLiteral("live:")};
    // The partial only triggers the request; the text sent is the held one.
    QTest::newRow("negative end sends the held text")
        << QList<Result>{{QStringLiteral("好。"), 500, true}, {QStringLiteral("嗯"), -1, false}}
        << QStringList{QStringLiteral("-"), QStringLiteral("sentence:好。")};
    // The mark stays at 1000 when the sentence ending at 1500 is held, so "丙" at 2100 is 1100 ms
    // on and due; from 1500 it would be only 600 ms. After the live line at 2200, "戊" at 2400
    // comes too soon, and the second sentence stays held.
    QTest::newRow("queuing does not move the live-line mark")
        << QList<Result>{{QStringLiteral("甲"), 1000, false},
                         {QStringLiteral("甲乙。"), 1500, true},
                         {QStringLiteral("丙"), 2100, false},
                         {QStringLiteral("丙丁"), 2200, false},
                         {QStringLiteral("丙丁。"), 2300, true},
                         {QStringLiteral("戊"), 2400, false}}
        << QStringList{QStringLiteral("live:甲"), QStringLiteral("-"), QStringLiteral("sentence:甲乙。"),
                       QStringLiteral("live:丙丁"), QStringLiteral("-"), QStringLiteral("-")};
}

void TestTranslationCadence::chinese()
{
    QFETCH(QList<Result>, results);
    QFETCH(QStringList, requests);

    TranslationCadence cadence;
    QStringList actual;
    for (const Result &r : results) {
        const TranslationCadence::Step step = cadence.OnPqResult(r.text, r.end, r.flag);
        // Here the source line is the result just received, whereas a new English sentence first
        // shows the previous one.
        QCOMPARE(step.sourceLine, r.text);
        actual << Describe(step);
    }
    QCOMPARE(actual, requests);
}

void TestTranslationCadence::chineseHeldText_data()
{
    QTest::addColumn<QStringList>("complete");
    QTest::addColumn<QString>("held");

    QTest::newRow("leading full-width comma stripped while nothing is held")
        << QStringList{QStringLiteral("，你好")} << QStringLiteral("你好");
    // Stripping applies only to the start of the held text; a mark that joins two pieces is kept.
    QTest::newRow("appended text keeps its comma")
        << QStringList{QStringLiteral("你好"), QStringLiteral(",abc")} << QStringLiteral("你好,abc");
    QTest::newRow("a lone question mark leaves nothing held")
        << QStringList{QStringLiteral("?")} << QString();
    // Stripping "？" leaves an empty text, which counts as nothing held, so the full stop of "。好"
    // is again a leading mark.
    QTest::newRow("after a lone mark the next sentence is stripped again")
        << QStringList{QStringLiteral("？"), QStringLiteral("。好")} << QStringLiteral("好");
}

void TestTranslationCadence::chineseHeldText()
{
    QFETCH(QStringList, complete);
    QFETCH(QString, held);

    TranslationCadence cadence;
    // A complete sentence is only stored and makes no request by itself. The repeated end time of
    // 100 does not stop later sentences from being appended.
    for (const QString &text : complete)
        QCOMPARE(cadence.OnPqResult(text, 100, true).request, TranslationCadence::Request::None);
    QCOMPARE(cadence.HeldText(), held);
}

void TestTranslationCadence::watchdogSendsHeldTextOnce()
{
    TranslationCadence cadence;
    QCOMPARE(cadence.OnWatchdog().request, TranslationCadence::Request::None);

    // Three characters at 400 ms are not due, so the text stays held for the watchdog to find.
    cadence.OnIatResult(QStringLiteral("abc"), 400, false);
    const TranslationCadence::Step step = cadence.OnWatchdog();
    QCOMPARE(Describe(step), QStringLiteral("sentence:abc"));
    // The flush counts as a translation: it moves the mark to the held text's end and empties the
    // held text, so a second watchdog call has nothing to send.
    QCOMPARE(cadence.LastTranslatedEnd(), 400);
    QVERIFY(cadence.HeldText().isEmpty());
    QCOMPARE(cadence.OnWatchdog().request, TranslationCadence::Request::None);
}

void TestTranslationCadence::resetForgetsEverything()
{
    TranslationCadence cadence;
    // The first result goes live and sets the mark to 600; the second, 100 ms later, is held. All
    // three values checked below are therefore set before Reset() clears them.
    cadence.OnIatResult(QStringLiteral("abcdef"), 600, false);
    cadence.OnIatResult(QStringLiteral("abcdefg"), 700, false);
    cadence.Reset();
    QVERIFY(cadence.HeldText().isEmpty());
    QCOMPARE(cadence.HeldEnd(), 0);
    QCOMPARE(cadence.LastTranslatedEnd(), 0);
}

// No application object is created, so these tests run without an event loop; time enters only
// through the end values passed in.
QTEST_APPLESS_MAIN(TestTranslationCadence)
#include "tst_translationcadence.moc"
