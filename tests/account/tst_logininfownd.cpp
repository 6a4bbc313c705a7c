/*
 * Shows the login popup and checks its fixed geometry, its two entries and what a click does. Each
 * row of the click table opens a real popup, clicks one entry and expects that entry's text
 * through loginWndClicked, a hidden popup and no selection left; the same object is then shown and
 * clicked once more.
 */
#include "QZrLoginInfoWnd.h"

#include "WidgetKit.h"

#include <QApplication>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

using ZRUI::QZrLoginInfoWnd;

class TestLoginInfoWnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout();
    void clickReportsItemAndHides_data();
    void clickReportsItemAndHides();
};

void TestLoginInfoWnd::initTestCase()
{
    ZRUI::InitWidgetKit();
}

void TestLoginInfoWnd::layout()
{
    QZrLoginInfoWnd popup;
    QCOMPARE(popup.size(), QSize(142, 107));
    QVERIFY(popup.windowFlags().testFlag(Qt::Popup));
    QVERIFY(popup.windowFlags().testFlag(Qt::FramelessWindowHint));

    auto *list = popup.findChild<QListWidget *>();
    QVERIFY(list);
    QCOMPARE(list->size(), QSize(110, 75));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("联系我们"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("注销"));
}

void TestLoginInfoWnd::clickReportsItemAndHides_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("contact us") << 0 << "联系我们";
    QTest::newRow("log out") << 1 << "注销";
}

void TestLoginInfoWnd::clickReportsItemAndHides()
{
    QFETCH(int, row);
    QFETCH(QString, text);

    QZrLoginInfoWnd popup;
    QSignalSpy clicked(&popup, &QZrLoginInfoWnd::loginWndClicked);
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));

    auto *list = popup.findChild<QListWidget *>();
    const QRect rect = list->visualItemRect(list->item(row));
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());

    // wait() counts only signals that arrive after it starts, so the popup has to report from the
    // event loop and not from inside the mouse click.
    QVERIFY(clicked.wait(2000));
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().at(0).toString(), text);
    QVERIFY(!popup.isVisible());
    QVERIFY(list->selectedItems().isEmpty());

    // Shown again, it works again.
    popup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QVERIFY(clicked.wait(2000));
    // The spy keeps its earlier entry, so the second click makes 2.
    QCOMPARE(clicked.size(), 2);
}

QTEST_MAIN(TestLoginInfoWnd)
#include "tst_logininfownd.moc"
