/*
 * Puts the real main window on an X server and checks what needs a display: a key press sent by
 * xdotool stops the session, closing the window gives the hot key back, the font has glyphs for
 * the Chinese texts, and the drawn window is not blank. The tests that need a window build it on
 * the stack, so a hot key taken in one test is free again for the next.
 */
#include "QGlobalHotKey.h"
#include "QMainFrameWindow.h"
#include "QScreenUserData.h"
#include "QSubTitleWindow.h"
#include "WidgetKit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QWindow>
#include <QX11Info>
#include <QtTest>

using ZRASR::QMainFrameWindow;

namespace {

// Sends the key through a separate process, so it reaches the window by way of the X server. A
// failed check returns from this helper alone: the test is marked as failed, but its caller runs
// on.
void PressStopHotKey()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+c")});
    QVERIFY2(xdotool.waitForFinished(10000), "xdotool did not finish");
    QCOMPARE(xdotool.exitCode(), 0);
}

} // namespace

class TestMainWindowX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hotKeyStops();
    void closingReleasesHotKey();
    void chineseTextHasGlyphs();
    void screenshot();
};

void TestMainWindowX11::initTestCase()
{
    QVERIFY2(QX11Info::isPlatformX11(), "this test needs an X server");
    ZRUI::InitWidgetKit();
}

void TestMainWindowX11::hotKeyStops()
{
    QMainFrameWindow window;
    QVERIFY(window.HasStopHotKey());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    ZRASR::QSubTitleWindow *subtitles = window.ScreenRecords().front()->subtitleWindow;
    subtitles->AddSentence(QStringLiteral("sentence"));
    subtitles->ShowOnScreen();
    QVERIFY(subtitles->isVisible());

    QSignalSpy stops(&window, &QMainFrameWindow::stop);
    PressStopHotKey();
    QVERIFY(stops.wait(5000));
    QCOMPARE(stops.count(), 1);
    QVERIFY(subtitles->isHidden());
    // A cleared subtitle window still has one row, the empty one, so the list is not empty.
    QCOMPARE(subtitles->RowTexts(), QStringList{QString()});
    QVERIFY(window.isVisible());
}

void TestMainWindowX11::closingReleasesHotKey()
{
    {
        QMainFrameWindow window;
        window.show();
        QVERIFY(window.HasStopHotKey());
        // The key must go with the close itself. The window object still exists here, so its
        // destructor cannot be what releases it.
        window.close();
        QVERIFY(!window.HasStopHotKey());
    }
    // Another program may have the key now.
    ZRASR::QGlobalHotKey other;
    QVERIFY(other.Register(QMainFrameWindow::kStopHotKeyId, Qt::ControlModifier | Qt::AltModifier,
                           Qt::Key_C));
}

void TestMainWindowX11::chineseTextHasGlyphs()
{
    const QString texts = QStringLiteral("Vosker同传开始同传清除字幕选择字幕输出屏幕选择声源选择语言"
                                         "字幕设置登录帮助最小化关闭本机屏幕无外接屏幕");
    const QFontMetrics metrics(QFont(QStringLiteral("微软雅黑")));
    const QVector<uint> codePoints = texts.toUcs4();
    for (const uint codePoint : codePoints)
        QVERIFY2(metrics.inFontUcs4(codePoint), qPrintable(QString::number(codePoint, 16)));
}

void TestMainWindowX11::screenshot()
{
    QMainFrameWindow window;
    window.LoadStyleSheet(QStringLiteral("style.qss"));
    window.move(40, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Exposed does not yet mean fully painted; the picture is taken from the screen, so drawing
    // gets a little more time.
    QTest::qWait(200);

    const QPixmap shot = window.screen()->grabWindow(0, window.x(), window.y(), window.width(),
                                                     window.height());
    QVERIFY(!shot.isNull());
    // Kept beside the test for a look by eye.
    QVERIFY(shot.save(QStringLiteral("parlane-mainwindow.png")));

    // More than a blank window: text, icons and lines are drawn.
    const QImage image = shot.toImage();
    QSet<QRgb> colours;
    // Every second pixel in both directions, a quarter of the picture, is enough to count colours.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 50, qPrintable(QString::number(colours.size())));
}

QTEST_MAIN(TestMainWindowX11)
#include "tst_mainwindow_x11.moc"
