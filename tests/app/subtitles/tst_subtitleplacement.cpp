/*
 * Checks the rectangle that SubtitlePlacement() computes for a subtitle window from display mode,
 * position, screen, available area and window size. Each data row gives these five inputs and the
 * exact result, and one test body compares them. No window is created, so the screens are plain
 * numbers and the test runs without an application object.
 */
#include "QSubTitleWindow.h"
#include "SubtitlePlacement.h"

#include <QtTest>

using ZRASR::QSubTitleWindow;

class TestSubtitlePlacement : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
};

void TestSubtitlePlacement::placement_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("position");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("expected");

    const QRect full(0, 0, 1920, 1080);
    const QRect avail(0, 0, 1920, 1040); // a task bar of 40 px at the bottom
    const QSize strip(1920, 120);

    QTest::newRow("overlay top") << int(QSubTitleWindow::ST_Overlay)
                                 << int(QSubTitleWindow::ST_Top) << full << avail << strip
                                 << QRect(0, 0, 1920, 120);
    // (1040 - 120) / 2 = 460, measured within the available area; the full screen would give 480.
    QTest::newRow("overlay middle") << int(QSubTitleWindow::ST_Overlay)
                                    << int(QSubTitleWindow::ST_Middle) << full << avail << strip
                                    << QRect(0, 460, 1920, 120);
    // QRect::bottom() is top + height - 1, here 1039, and 1039 - 120 = 919.
    QTest::newRow("overlay bottom") << int(QSubTitleWindow::ST_Overlay)
                                    << int(QSubTitleWindow::ST_Bottom) << full << avail << strip
                                    << QRect(0, 919, 1920, 120);
    // The height left over is odd: 1041 - 120 = 921, and halving it as an integer gives 460.
    QTest::newRow("middle rounds toward zero")
        << int(QSubTitleWindow::ST_Overlay) << int(QSubTitleWindow::ST_Middle) << full
        << QRect(0, 0, 1920, 1041) << QSize(1920, 120) << QRect(0, 460, 1920, 120);

    // A second screen to the right whose panel takes 30 px at its top.
    const QRect right(1920, 0, 1280, 1024);
    // Covers rows 30 to 1023 and starts at x = 1920, so a result that forgets the area's own
    // offset fails in either direction.
    const QRect rightAvail(1920, 30, 1280, 994);
    QTest::newRow("second screen top") << int(QSubTitleWindow::ST_Overlay)
                                       << int(QSubTitleWindow::ST_Top) << right << rightAvail
                                       << QSize(1280, 90) << QRect(1920, 30, 1280, 90);
    // 30 + (994 - 90) / 2 = 482.
    QTest::newRow("second screen middle") << int(QSubTitleWindow::ST_Overlay)
                                          << int(QSubTitleWindow::ST_Middle) << right
                                          << rightAvail << QSize(1280, 90)
                                          << QRect(1920, 482, 1280, 90);
    // 1023 - 90 = 933, with 1023 as the last row of the available area.
    QTest::newRow("second screen bottom") << int(QSubTitleWindow::ST_Overlay)
                                          << int(QSubTitleWindow::ST_Bottom) << right
                                          << rightAvail << QSize(1280, 90)
                                          << QRect(1920, 933, 1280, 90);

    // Full screen covers the whole screen, panels included, wherever the
    // strip would sit.
    for (int position : {0, 1, 2}) {
        // The strip size still goes in but must not affect the result, which is the screen
        // rectangle itself.
        QTest::addRow("full screen, position %d", position)
            << int(QSubTitleWindow::ST_FullScreen) << position << right << rightAvail
            << QSize(1280, 90) << right;
    }
}

void TestSubtitlePlacement::placement()
{
    QFETCH(int, mode);
    QFETCH(int, position);
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(QSize, window);
    QFETCH(QRect, expected);

    QCOMPARE(ZRASR::SubtitlePlacement(mode, position, screen, available, window), expected);
}

QTEST_APPLESS_MAIN(TestSubtitlePlacement)
#include "tst_subtitleplacement.moc"
