/*
 * Takes the same part of the screen twice, once with Qt's grabWindow() and once with ScreenGrab,
 * and compares the two pictures. A plain window of a known colour lies in both areas, so a wrong
 * offset or colour order cannot pass unseen.
 */
#include "ScreenGrab.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QtTest>

// The worker-thread grab against Qt's own, on the test command's X server:
// the same picture, pixel for pixel, with something drawn on the screen.
class TestScreenGrab : public QObject
{
    Q_OBJECT

private slots:
    void sameAsQtsGrab_data();
    void sameAsQtsGrab();
    void noServerGivesANullImage();
};

void TestScreenGrab::sameAsQtsGrab_data()
{
    QTest::addColumn<QRect>("area");
    // The null rectangle stands for the whole screen; the test puts in the real geometry.
    QTest::newRow("whole screen") << QRect();
    QTest::newRow("part off the origin") << QRect(37, 21, 301, 203);
}

void TestScreenGrab::sameAsQtsGrab()
{
    QFETCH(QRect, area);
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    if (area.isNull())
        area = screen->geometry();

    // Colours that show a swapped channel or a shifted row.
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(20, 10, 400, 300);
    QPalette palette;
    // Three different channel values, so that swapping two of them changes the colour.
    palette.setColor(QPalette::Window, QColor(200, 30, 90));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(100);

    // Brought to RGB32, so that the comparison below is about pixels and not about storage
    // formats.
    const QImage qt = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
    // The whole screen goes through Start(), a part through GrabRoot() on a thread of its own.
    std::future<QImage> picture = area == screen->geometry()
        ? ScreenGrab::Start(screen)
        : std::async(std::launch::async, [area] { return ScreenGrab::GrabRoot(qgetenv("DISPLAY"), area); });
    QVERIFY(picture.valid());
    const QImage ours = picture.get();
    QVERIFY(!ours.isNull());
    QCOMPARE(ours.size(), qt.size());
    QVERIFY(ours == qt);
    // The window's middle, in both areas.
    const QPoint middle(220, 160);
    QVERIFY(area.contains(middle));
    // The window covers x 20 to 419 and y 10 to 309. For the second area the middle becomes
    // (220-37, 160-21) = (183, 139) in the picture.
    QCOMPARE(ours.pixelColor(middle - area.topLeft()), QColor(200, 30, 90));
}

void TestScreenGrab::noServerGivesANullImage()
{
    QVERIFY(ScreenGrab::GrabRoot(":4711", QRect(0, 0, 10, 10)).isNull());
    // An empty area gives a null image too, even with a display that can be reached.
    QVERIFY(ScreenGrab::GrabRoot(qgetenv("DISPLAY"), QRect()).isNull());
}

QTEST_MAIN(TestScreenGrab)
#include "tst_screengrab.moc"
