/*
 * Exercises short-lived message windows that show a text over a parent and delete themselves after
 * a given number of milliseconds. The tests find them by searching the application's widgets, so
 * every test has to end with no toast left, or the next would count or pick up a stale one. They
 * go either by their own timeout or with their parent.
 */
#include "QToastWindow.h"
#include "WidgetKit.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

using ZRASR::QToastWindow;

namespace {

// Hidden toasts that aren't deleted yet are included. The order is unspecified, so taking the
// first is meaningful only while there is just one.
QList<QToastWindow *> Toasts()
{
    QList<QToastWindow *> toasts;
    const auto widgets = QApplication::allWidgets();
    for (QWidget *w : widgets) {
        if (auto *toast = qobject_cast<QToastWindow *>(w))
            toasts.append(toast);
    }
    return toasts;
}

} // namespace

class TestQToastWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void centredOverParent();
    void removesItselfAfterItsTime();
    void withoutParent();
    void parentGoesFirst();
    void overlappingToasts();
};

void TestQToastWindow::initTestCase()
{
    ZRUI::InitWidgetKit();
}

void TestQToastWindow::centredOverParent()
{
    QWidget window;
    window.setGeometry(100, 80, 833, 632);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Three seconds outlast the checks below; the toast is then destroyed along with the local
    // window.
    QToastWindow::ShowToast(&window, QStringLiteral("即将开始同传..."), 3000);
    const auto toasts = Toasts();
    QCOMPARE(toasts.size(), 1);
    QToastWindow *toast = toasts.first();
    QCOMPARE(toast->parentWidget(), &window);
    QVERIFY(toast->isVisible());
    QVERIFY(toast->isWindow());
    QCOMPARE(int(toast->windowFlags()), 0x4081B);
    QVERIFY(toast->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(toast->size(), toast->sizeHint());
    // The toast is a window of its own, so its position is in screen coordinates and the parent's
    // must be added. With a toast 200 wide, x would be 100 + (833 - 200) / 2 = 416, rounded down.
    QCOMPARE(toast->pos(), QPoint(window.x() + (window.width() - toast->width()) / 2,
                                  window.y() + (window.height() - toast->height()) / 2));

    auto *label = toast->findChild<QLabel *>();
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("即将开始同传..."));
    QCOMPARE(label->font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(label->font().pointSize(), 13);
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(toast->palette().color(QPalette::Inactive, QPalette::Window), QColor(Qt::black));

    const QImage image = toast->grab().toImage();
    // A pixel near the corner shows that the background is really painted, not just set in the
    // palette.
    QCOMPARE(image.pixelColor(1, 1), QColor(Qt::black));
}

void TestQToastWindow::removesItselfAfterItsTime()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QToastWindow::ShowToast(&window, QStringLiteral("请检查声音来源"), 150);
    // value(0) gives null for an empty list, where first() would be invalid. The QPointer turns
    // null on deletion, so the check below demands more than a hidden toast.
    QPointer<QToastWindow> toast = Toasts().value(0);
    QVERIFY(toast);
    QTest::qWait(50);
    QVERIFY(toast && toast->isVisible());
    QTRY_VERIFY(toast.isNull());
    QVERIFY(window.isVisible());
}

void TestQToastWindow::withoutParent()
{
    // With no parent to delete it, only its own timeout can remove this toast.
    QToastWindow::ShowToast(nullptr, QStringLiteral("连接已断开"), 100);
    QPointer<QToastWindow> toast = Toasts().value(0);
    QVERIFY(toast);
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->parentWidget(), nullptr);
    QTRY_VERIFY(toast.isNull());
}

void TestQToastWindow::parentGoesFirst()
{
    auto *window = new QWidget;
    window->show();
    QToastWindow::ShowToast(window, QStringLiteral("直播码错误"), 100);
    QPointer<QToastWindow> toast = Toasts().value(0);
    QVERIFY(toast);
    // Deleting a parent deletes its children at once, so no event loop is needed before the next
    // check.
    delete window;
    QVERIFY(toast.isNull());
    // The pending timeout is dropped with the toast.
    QTest::qWait(200);
    QVERIFY(Toasts().isEmpty());
}

void TestQToastWindow::overlappingToasts()
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QToastWindow::ShowToast(&window, QStringLiteral("一"), 100);
    // The second toast neither replaces the first nor changes its time. The lifetimes of 100 and
    // 400 ms leave about 300 ms in which only the second exists.
    QToastWindow::ShowToast(&window, QStringLiteral("二"), 400);
    QCOMPARE(Toasts().size(), 2);
    QTRY_COMPARE(Toasts().size(), 1);
    QCOMPARE(Toasts().first()->findChild<QLabel *>()->text(), QStringLiteral("二"));
    QTRY_COMPARE(Toasts().size(), 0);
}

QTEST_MAIN(TestQToastWindow)
#include "tst_qtoastwindow.moc"
