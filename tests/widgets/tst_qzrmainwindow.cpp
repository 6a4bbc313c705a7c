/*
 * Checks a main window from the outside: its outer size against its content size, the edge mask it
 * reports for a screen point, the cursor chosen for a mask, and what mouse events do to its
 * position and size. The second constructor argument selects the native frame and the third a
 * resizable window. Tests that use screen positions set the content size, show the window and wait
 * for exposure before they touch it. The _data functions supply rows to the test of the same name,
 * which runs once per row.
 */
#include "QZrMainWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

using ZRUI::QZrMainWindow;

class TestQZrMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void contentSizeAddsMargins();
    void nativeFrameKeepsExactSize();
    void edgeMaskFixedWindow_data();
    void edgeMaskFixedWindow();
    void edgeMaskResizableWindow_data();
    void edgeMaskResizableWindow();
    void cursorForEdge_data();
    void cursorForEdge();
    void dragContentMovesWindow();
    void pressInMarginOrWithRightButtonDoesNothing();
    void dragEdgeStopsAtMinimumSize();
    void doubleClickMaximizesOnlyResizable();
    void centralWidget();
};

// Without a native frame the window adds 16 pixels on each side of the content: 800 + 2 * 16 = 832
// and 600 + 2 * 16 = 632. A window that is not resizable is pinned by equal minimum and maximum
// sizes.
void TestQZrMainWindow::contentSizeAddsMargins()
{
    QZrMainWindow window;
    window.SetContentSize(QSize(800, 600));
    QCOMPARE(window.size(), QSize(832, 632));
    QCOMPARE(window.minimumSize(), QSize(832, 632));
    QCOMPARE(window.maximumSize(), QSize(832, 632));

    QZrMainWindow resizable(nullptr, false, true);
    resizable.SetContentSize(QSize(300, 200));
    QCOMPARE(resizable.size(), QSize(332, 232));
    QCOMPARE(resizable.minimumSize(), QSize(332, 232));
    // For a resizable window the content size sets only the lower bound, and the maximum stays
    // above it.
    QVERIFY(resizable.maximumWidth() > 332);
    QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
}

void TestQZrMainWindow::nativeFrameKeepsExactSize()
{
    // With the native frame there is no margin to add, so content size and window size are equal.
    QZrMainWindow window(nullptr, true, false);
    window.SetContentSize(QSize(400, 300));
    QCOMPARE(window.size(), QSize(400, 300));
    QVERIFY(!(window.windowFlags() & Qt::FramelessWindowHint));
    // The same point gives 32 in a frameless window. Here even the centre must report no hit.
    QCOMPARE(window.EdgeAt(window.frameGeometry().center()), 0);
}

// A fixed window knows two answers: 32 over the content and 0 elsewhere. It never reports edge
// bits, so (16, 16), the first content pixel, is 32 here but would hit an edge in a resizable
// window.
void TestQZrMainWindow::edgeMaskFixedWindow_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("mask");
    // Offsets from the window's top-left corner; content starts at 16.
    QTest::newRow("centre") << QPoint(100, 100) << 32;
    QTest::newRow("content corner") << QPoint(16, 16) << 32;
    QTest::newRow("shadow margin") << QPoint(8, 100) << 0;
    QTest::newRow("outside") << QPoint(-5, -5) << 0;
}

void TestQZrMainWindow::edgeMaskFixedWindow()
{
    QFETCH(QPoint, offset);
    QFETCH(int, mask);
    QZrMainWindow window;
    window.SetContentSize(QSize(200, 200));
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // EdgeAt takes screen coordinates. Adding the offset to the actual top-left corner keeps the
    // rows valid even if the window manager did not honour the move to (100, 100).
    QCOMPARE(window.EdgeAt(window.frameGeometry().topLeft() + offset), mask);
}

// The mask is a sum of bits: 1 left, 2 top, 4 right, 16 bottom. A corner sets two of them, so
// bottom-left is 1 + 16 = 17 and bottom-right is 4 + 16 = 20. The value 32 stands alone for the
// content away from the edges.
void TestQZrMainWindow::edgeMaskResizableWindow_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("mask");
    // Window 232x232, content (16,16)-(215,215).
    QTest::newRow("inner") << QPoint(100, 100) << 32;
    QTest::newRow("left edge") << QPoint(16, 100) << 1;
    // The grip reaches out into the margin: 4 pixels outside the content still count as the left
    // edge, while x = 2, which is 14 pixels outside, does not.
    QTest::newRow("left outside by 4") << QPoint(12, 100) << 1;
    QTest::newRow("top edge") << QPoint(100, 16) << 2;
    // The last content column is 16 + 200 - 1 = 215, because the range is inclusive.
    QTest::newRow("right edge") << QPoint(215, 100) << 4;
    QTest::newRow("bottom edge") << QPoint(100, 215) << 16;
    QTest::newRow("top-left") << QPoint(14, 14) << 3;
    QTest::newRow("top-right") << QPoint(216, 14) << 6;
    QTest::newRow("bottom-left") << QPoint(14, 216) << 17;
    QTest::newRow("bottom-right") << QPoint(216, 216) << 20;
    QTest::newRow("far in shadow") << QPoint(2, 100) << 0;
}

void TestQZrMainWindow::edgeMaskResizableWindow()
{
    QFETCH(QPoint, offset);
    QFETCH(int, mask);
    QZrMainWindow window(nullptr, false, true);
    window.SetContentSize(QSize(200, 200));
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.EdgeAt(window.frameGeometry().topLeft() + offset), mask);
}

// Opposite corners share a diagonal cursor: 3 and 20 use one, 6 and 17 the other. Content (32) and
// no hit (0) both give the plain arrow.
void TestQZrMainWindow::cursorForEdge_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("cursor");
    QTest::newRow("left") << 1 << int(Qt::SizeHorCursor);
    QTest::newRow("right") << 4 << int(Qt::SizeHorCursor);
    QTest::newRow("top") << 2 << int(Qt::SizeVerCursor);
    QTest::newRow("bottom") << 16 << int(Qt::SizeVerCursor);
    QTest::newRow("top-left") << 3 << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right") << 20 << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-right") << 6 << int(Qt::SizeBDiagCursor);
    QTest::newRow("bottom-left") << 17 << int(Qt::SizeBDiagCursor);
    QTest::newRow("move") << 32 << int(Qt::ArrowCursor);
    QTest::newRow("none") << 0 << int(Qt::ArrowCursor);
}

void TestQZrMainWindow::cursorForEdge()
{
    QFETCH(int, mask);
    QFETCH(int, cursor);
    QCOMPARE(int(QZrMainWindow::CursorForEdge(mask)), cursor);
}

void TestQZrMainWindow::dragContentMovesWindow()
{
    QZrMainWindow window;
    window.SetContentSize(QSize(200, 200));
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Read after exposure, since the window manager may have placed the window somewhere other
    // than (100, 100).
    const QPoint start = window.pos();

    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // A move event has no button of its own, so the held left button goes into the buttons
    // argument. The global point is worked out before the window moves, which puts it (80, 70) -
    // (50, 50) = (30, 20) away from the press.
    QMouseEvent move(QEvent::MouseMove, QPoint(80, 70), window.mapToGlobal(QPoint(80, 70)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(80, 70));
    // Polls, because the window system may apply the move later.
    QTRY_COMPARE(window.pos(), start + QPoint(30, 20));
}

void TestQZrMainWindow::pressInMarginOrWithRightButtonDoesNothing()
{
    QZrMainWindow window;
    window.SetContentSize(QSize(200, 200));
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();

    // Each pair breaks one condition for a drag: (5, 5) is the left button but in the 16 pixel
    // margin, and (50, 50) is on the content but with the right button.
    for (const auto &press : {qMakePair(Qt::LeftButton, QPoint(5, 5)), qMakePair(Qt::RightButton, QPoint(50, 50))}) {
        QTest::mousePress(&window, press.first, Qt::NoModifier, press.second);
        const QPoint to = press.second + QPoint(40, 40);
        QMouseEvent move(QEvent::MouseMove, to, window.mapToGlobal(to), Qt::NoButton, press.first, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QTest::mouseRelease(&window, press.first, Qt::NoModifier, to);
        QCOMPARE(window.pos(), start);
    }
}

void TestQZrMainWindow::dragEdgeStopsAtMinimumSize()
{
    QZrMainWindow window(nullptr, false, true);
    window.SetContentSize(QSize(200, 200));
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Grow the right edge by 50 pixels.
    const QPoint rightEdge(215, 100);
    // This one press covers both moves below; the button is released only at the end, so growing
    // and shrinking belong to the same drag.
    QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, rightEdge);
    QMouseEvent grow(QEvent::MouseMove, rightEdge + QPoint(50, 0), window.mapToGlobal(rightEdge + QPoint(50, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &grow);
    QTRY_COMPARE(window.width(), 232 + 50);

    // Shrinking far past the minimum stops at the minimum width.
    QMouseEvent shrink(QEvent::MouseMove, rightEdge - QPoint(150, 0), window.mapToGlobal(rightEdge - QPoint(150, 0)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // A pull of 150 pixels to the left of the press point would give 232 - 150 = 82, well under
    // the minimum of 232.
    QApplication::sendEvent(&window, &shrink);
    // QRect edges are inclusive, so the stop may leave one spare pixel.
    QTRY_VERIFY(window.width() >= 232 && window.width() <= 233);
    QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, rightEdge);
}

void TestQZrMainWindow::doubleClickMaximizesOnlyResizable()
{
    QZrMainWindow fixed;
    fixed.SetContentSize(QSize(200, 200));
    fixed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixed));
    QTest::mouseDClick(&fixed, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QVERIFY(!fixed.isMaximized());

    QZrMainWindow resizable(nullptr, false, true);
    resizable.SetContentSize(QSize(200, 200));
    resizable.show();
    QVERIFY(QTest::qWaitForWindowExposed(&resizable));
    QTest::mouseDClick(&resizable, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // Maximizing goes through the window manager, so the state is polled.
    QTRY_VERIFY(resizable.isMaximized());
    // A maximized window reports no hit even at its centre, where a normal one gives 32.
    QCOMPARE(resizable.EdgeAt(resizable.frameGeometry().center()), 0);
}

void TestQZrMainWindow::centralWidget()
{
    QZrMainWindow window;
    QCOMPARE(window.GetCentralWidget(), nullptr);

    // QPointer turns null if the label is deleted, which lets the test see what replacing it does.
    QPointer<QLabel> first = new QLabel(QStringLiteral("first"), &window);
    window.SetCentralWidget(first);
    QCOMPARE(window.GetCentralWidget(), first.data());
    // Without mouse tracking a widget gets move events only while a button is held.
    QVERIFY(first->testAttribute(Qt::WA_MouseTracking));

    auto *second = new QLabel(QStringLiteral("second"), &window);
    window.SetCentralWidget(second);
    QCOMPARE(window.GetCentralWidget(), second);
    // Setting another central widget neither deletes nor reparents the old one. It stays a child
    // of the window and is destroyed with it.
    QVERIFY(first);
    QCOMPARE(first->parentWidget(), &window);
}

QTEST_MAIN(TestQZrMainWindow)
#include "tst_qzrmainwindow.moc"
