/*
 * Tests a tab bar joined to a set of pages, and a page type that enables or disables a group of
 * widgets together. Adding a page creates a tab with the same index; selecting another tab, by
 * call or by left press, emits tabChanged and leaves the page of that index as the only one shown.
 * The tests with pages start from the ThreePages fixture, in which no tab is selected yet. Tab
 * colours are read back from the palettes, and the underline from the pixels of a grabbed image.
 */
#include "QZrTabBar.h"
#include "QZrTabButton.h"
#include "QZrTabWidget.h"
#include "QZrTabWrapper.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace ZRUI;

namespace {

// Expected text colours: kRest for an unchecked tab, kActive for a checked one and for one under
// the pointer.
const QColor kRest(46, 48, 51);
const QColor kActive(216, 62, 63);

// A tab widget with three pages, not shown, the way a main window builds it.
struct ThreePages
{
    ThreePages()
    {
        // Must come before the pages are added, because new colours reach only tabs created
        // afterwards.
        tabs.GetTabBar()->SetTextColors(kRest, kActive, Qt::blue, Qt::green);
        for (const char *title : { "字幕屏幕", "声音来源", "语言" }) {
            // Created without a parent. AddPage puts the page under the tab widget, which then
            // owns it.
            auto *page = new QWidget;
            pages.append(page);
            tabs.AddPage(page, QString::fromUtf8(title));
        }
    }

    // Uses the page's own hidden flag. isVisible() would be false for every page as long as the
    // tab widget itself has not been shown.
    QList<bool> Visibility() const
    {
        QList<bool> shown;
        for (QWidget *page : pages)
            shown.append(!page->isHidden());
        return shown;
    }

    QZrTabButton *Tab(int i) const { return tabs.GetTabBar()->Tabs().at(i); }

    QZrTabWidget tabs;
    // Plain pointers that do not own the pages. ReplacePage deletes the old page but leaves its
    // entry here dangling, so Visibility() must not be called after a replacement.
    QList<QWidget *> pages;
};

QColor TextColor(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

} // namespace

class TestTabs : public QObject
{
    Q_OBJECT

private slots:
    void tabsGetIndicesInOrder();
    void noPageShownUntilSelected();
    void selectBeforeShowLeavesOnePage();
    void pressSwitchesPage();
    void pressOnCheckedTabDoesNothing();
    void selectTab_data();
    void selectTab();
    void textColorsReachOnlyLaterTabs();
    void hoverColors();
    void replaceVisiblePage();
    void replaceHiddenPage();
    void underlineUnderCheckedTab();
    void wrapper();
};

void TestTabs::tabsGetIndicesInOrder()
{
    ThreePages t;
    QZrTabBar *bar = t.tabs.GetTabBar();
    QCOMPARE(bar->Tabs().size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(t.Tab(i)->GetIndex(), i);
        QVERIFY(!t.Tab(i)->IsChecked());
    }
    QCOMPARE(t.Tab(1)->text(), QStringLiteral("声音来源"));
    // Adding pages does not check a tab; the first selection has to come from outside.
    QCOMPARE(bar->GetCheckedTab(), nullptr);
    QCOMPARE(bar->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(bar->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(t.pages.at(0)->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(t.pages.at(0)->parentWidget(), &t.tabs);

    // 40 pixels between neighbouring tabs.
    t.tabs.resize(600, 300);
    t.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.tabs));
    // QRect::right() is x + width - 1, hence the extra - 1. A tab covering 0 to 63 with the next
    // one at 104 gives 104 - 63 - 1 = 40.
    QCOMPARE(t.Tab(1)->x() - t.Tab(0)->geometry().right() - 1, 40);
    QCOMPARE(t.Tab(0)->x(), 0);
}

// Showing a parent also shows its children unless they were hidden explicitly, so this fails if
// the pages are not kept hidden until a selection.
void TestTabs::noPageShownUntilSelected()
{
    ThreePages t;
    t.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.tabs));
    QCOMPARE(t.Visibility(), QList<bool>({ false, false, false }));
}

void TestTabs::selectBeforeShowLeavesOnePage()
{
    ThreePages t;
    QSignalSpy changed(t.tabs.GetTabBar(), &QZrTabBar::tabChanged);
    t.tabs.GetTabBar()->SelectTab(0);
    t.tabs.GetTabBar()->SelectTab(2);
    t.tabs.GetTabBar()->SelectTab(1);
    // Each call picks a different tab, so each one emits, even though the widget is not shown yet.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(t.Visibility(), QList<bool>({ false, true, false }));

    t.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.tabs));
    // Checked again because showing the parent could bring back the pages selected earlier.
    QCOMPARE(t.Visibility(), QList<bool>({ false, true, false }));
    QVERIFY(t.pages.at(1)->isVisible());
}

void TestTabs::pressSwitchesPage()
{
    ThreePages t;
    t.tabs.GetTabBar()->SelectTab(0);
    t.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.tabs));

    // Both spies are created after the first selection, so they count only what the presses cause.
    QSignalSpy changed(t.tabs.GetTabBar(), &QZrTabBar::tabChanged);
    QSignalSpy toggledOld(t.Tab(0), &QZrTabButton::toggled);
    // The press alone switches; no release is sent.
    QTest::mousePress(t.Tab(2), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), 2);
    // The tab that loses its check does not emit toggled. Code that must notice this has to listen
    // to the bar's tabChanged.
    QCOMPARE(toggledOld.count(), 0);
    QVERIFY(!t.Tab(0)->IsChecked());
    QVERIFY(t.Tab(2)->IsChecked());
    QCOMPARE(TextColor(t.Tab(0)), kRest);
    QCOMPARE(TextColor(t.Tab(2)), kActive);
    QCOMPARE(t.Visibility(), QList<bool>({ false, false, true }));

    // Only the left button switches.
    QTest::mousePress(t.Tab(1), Qt::RightButton, {}, QPoint(2, 2));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(t.Visibility(), QList<bool>({ false, false, true }));
}

void TestTabs::pressOnCheckedTabDoesNothing()
{
    ThreePages t;
    t.tabs.GetTabBar()->SelectTab(1);
    QSignalSpy changed(t.tabs.GetTabBar(), &QZrTabBar::tabChanged);
    QTest::mousePress(t.Tab(1), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(changed.count(), 0);
    QVERIFY(t.Tab(1)->IsChecked());
    QCOMPARE(t.Visibility(), QList<bool>({ false, true, false }));
}

// The rows assume that tab 1 is already checked. Indices 7 and -1 match none of the three tabs:
// they emit nothing but do clear the check, so the expected tab is -1.
void TestTabs::selectTab_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<int>("checked"); // index of the checked tab, -1 for none
    QTest::newRow("another tab") << 2 << 1 << 2;
    QTest::newRow("the checked tab") << 1 << 0 << 1;
    QTest::newRow("no such tab") << 7 << 0 << -1;
    QTest::newRow("negative") << -1 << 0 << -1;
}

void TestTabs::selectTab()
{
    QFETCH(int, index);
    QFETCH(int, emitted);
    QFETCH(int, checked);

    ThreePages t;
    QZrTabBar *bar = t.tabs.GetTabBar();
    bar->SelectTab(1);
    QSignalSpy changed(bar, &QZrTabBar::tabChanged);
    bar->SelectTab(index);
    QCOMPARE(changed.count(), emitted);
    QCOMPARE(bar->GetCheckedTab(), checked < 0 ? nullptr : t.Tab(checked));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(TextColor(t.Tab(i)), i == checked ? kActive : kRest);
    // Unchecking every tab leaves the page that was shown.
    const int page = checked < 0 ? 1 : checked;
    // For index 7, checked is -1 and page becomes 1, so the page selected before must still be the
    // one shown.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(!t.pages.at(i)->isHidden(), i == page);
}

// SetTextColors does not repaint existing tabs: the first keeps the colour it had, and the second
// starts with the new resting colour.
void TestTabs::textColorsReachOnlyLaterTabs()
{
    QZrTabBar bar;
    bar.AddTab(QStringLiteral("早"));
    const QColor before = TextColor(bar.Tabs().at(0));
    bar.SetTextColors(Qt::red, Qt::green, Qt::blue, Qt::yellow);
    bar.AddTab(QStringLiteral("晚"));
    QCOMPARE(TextColor(bar.Tabs().at(0)), before);
    QCOMPARE(TextColor(bar.Tabs().at(1)), QColor(Qt::red));
}

void TestTabs::hoverColors()
{
    ThreePages t;
    t.tabs.GetTabBar()->SelectTab(0);
    // The events are sent straight to the tabs, so the result does not depend on where the real
    // pointer is.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(t.Tab(1), &enter);
    QCOMPARE(TextColor(t.Tab(1)), kActive);
    QApplication::sendEvent(t.Tab(1), &leave);
    QCOMPARE(TextColor(t.Tab(1)), kRest);
    // The checked tab keeps its colour.
    QApplication::sendEvent(t.Tab(0), &leave);
    QCOMPARE(TextColor(t.Tab(0)), kActive);
}

void TestTabs::replaceVisiblePage()
{
    ThreePages t;
    t.tabs.GetTabBar()->SelectTab(1);
    QPointer<QWidget> old = t.pages.at(1);
    auto *fresh = new QWidget;
    t.tabs.ReplacePage(fresh, 1);
    // Null right after the call, with no event loop in between, so the old page is deleted at once
    // and not through deleteLater().
    QVERIFY(old.isNull());
    QCOMPARE(t.tabs.GetPage(1), fresh);
    QCOMPARE(fresh->parentWidget(), &t.tabs);
    // The new page takes over the shown state of the page it replaces.
    QVERIFY(!fresh->isHidden());
    QCOMPARE(fresh->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(t.Tab(1)->text(), QStringLiteral("声音来源"));

    // Selecting through the tabs still reaches the new page.
    t.tabs.GetTabBar()->SelectTab(0);
    QVERIFY(fresh->isHidden());
    t.tabs.GetTabBar()->SelectTab(1);
    QVERIFY(!fresh->isHidden());
    QVERIFY(t.pages.at(0)->isHidden());
}

void TestTabs::replaceHiddenPage()
{
    ThreePages t;
    t.tabs.GetTabBar()->SelectTab(0);
    t.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.tabs));
    QPointer<QWidget> old = t.pages.at(2);
    auto *fresh = new QWidget;
    t.tabs.ReplacePage(fresh, 2);
    // Delivers posted events first, so that a delayed show of the new page would be noticed by the
    // checks below.
    QCoreApplication::processEvents();
    QVERIFY(old.isNull());
    QVERIFY(fresh->isHidden());
    // The new page was created without a parent and would be a window of its own if it had not
    // been put under the tab widget.
    QVERIFY(!fresh->isWindow());
    QVERIFY(t.pages.at(0)->isVisible());
}

void TestTabs::underlineUnderCheckedTab()
{
    ThreePages t;
    QZrTabBar *bar = t.tabs.GetTabBar();
    // A white background gives every pixel outside the lines a known colour.
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, Qt::white);
    bar->setPalette(pal);
    bar->SetLineColors(QColor(0, 0, 0), QColor(255, 0, 0));
    bar->SetLineWidths(2.0f, 4.0f);
    t.tabs.resize(600, 300);
    t.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.tabs));
    bar->SelectTab(1);

    const QImage image = bar->grab().toImage();
    // Lines are centred half their width above the last pixel row.
    const int bottom = image.height() - 2;
    const QRect tab = t.Tab(1)->geometry();
    QCOMPARE(image.pixelColor(tab.center().x(), bottom), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(t.Tab(0)->geometry().center().x(), bottom), QColor(0, 0, 0));
    // x = 590 lies to the right of the tabs, so the plain line must run across the whole bar.
    QCOMPARE(image.pixelColor(590, bottom), QColor(0, 0, 0));
    // Tells the two widths apart. In an image 40 pixels high this is row 35: the line of width 4
    // is centred on 37 and reaches it, while the line of width 2 is centred on 38, ends at 37 and
    // leaves it white.
    QCOMPARE(image.pixelColor(tab.center().x(), bottom - 3), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(590, bottom - 3), QColor(Qt::white));
}

void TestTabs::wrapper()
{
    QZrTabWrapper page;
    auto *early = new QLineEdit(&page);
    page.AddManaged(early);
    // A null pointer is accepted and ignored.
    page.AddManaged(nullptr);
    QVERIFY(early->isEnabled());

    page.DisableManaged();
    QVERIFY(!early->isEnabled());
    auto *late = new QLineEdit(&page);
    page.AddManaged(late);
    // A widget added while the group is disabled is disabled at once.
    QVERIFY(!late->isEnabled());

    delete early; // a managed widget that goes away is skipped
    page.EnableManaged();
    QVERIFY(late->isEnabled());
    QVERIFY(page.IsManagedEnabled());

    // Once the group is enabled again, a newly added widget keeps its enabled state.
    auto *afterStop = new QLineEdit(&page);
    page.AddManaged(afterStop);
    QVERIFY(afterStop->isEnabled());
}

QTEST_MAIN(TestTabs)
#include "tst_tabs.moc"
