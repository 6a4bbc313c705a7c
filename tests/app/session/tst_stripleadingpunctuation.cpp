/*
 * Runs StripLeadingPunctuation over a table of texts and compares the result. At most one mark is
 * expected to go, and only from the very first position; the marks concerned are the full stop,
 * comma, exclamation and question mark in ASCII and Chinese form.
 */
#include "StripLeadingPunctuation.h"

#include <QTest>

class TestStripLeadingPunctuation : public QObject
{
    Q_OBJECT

private slots:
    void strip_data();
    void strip();
};

void TestStripLeadingPunctuation::strip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("full stop") << QStringLiteral(".Hello") << QStringLiteral("Hello");
    QTest::newRow("comma") << QStringLiteral(",Hello") << QStringLiteral("Hello");
    QTest::newRow("exclamation") << QStringLiteral("!Hello") << QStringLiteral("Hello");
    QTest::newRow("question") << QStringLiteral("?Hello") << QStringLiteral("Hello");
    QTest::newRow("ideographic full stop") << QStringLiteral("。你好") << QStringLiteral("你好");
    QTest::newRow("full-width comma") << QStringLiteral("，你好") << QStringLiteral("你好");
    QTest::newRow("full-width exclamation") << QStringLiteral("！你好") << QStringLiteral("你好");
    QTest::newRow("full-width question") << QStringLiteral("？你好") << QStringLiteral("你好");
    // The comma goes and the full stop behind it stays, so an implementation that loops over
    // leading marks fails here.
    QTest::newRow("only one mark removed") << QStringLiteral("，。你好") << QStringLiteral("。你好");
    QTest::newRow("a lone mark") << QStringLiteral("?") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("other marks kept") << QStringLiteral("、你好") << QStringLiteral("、你好");
    QTest::newRow("semicolon kept") << QStringLiteral(";abc") << QStringLiteral(";abc");
    // The blank is the first character, which shields the comma after it.
    QTest::newRow("leading blank kept") << QStringLiteral(" ,abc") << QStringLiteral(" ,abc");
    QTest::newRow("mark inside kept") << QStringLiteral("你好，世界") << QStringLiteral("你好，世界");
}

void TestStripLeadingPunctuation::strip()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    // Edits its argument in place, so the fetched text itself is compared afterwards.
    ZRASR::StripLeadingPunctuation(text);
    QCOMPARE(text, expected);
}

QTEST_APPLESS_MAIN(TestStripLeadingPunctuation)
#include "tst_stripleadingpunctuation.moc"
