/*
 * Drives a real subtitle window and checks what it shows in full-screen and overlay mode.
 * Sentences collect in a column of rows whose last row is the live line; SetTargetText() fills
 * that line and AddSentence() commits a row above it. The waiting state clears the text and shows
 * dots that a timer advances, though some tests step them by hand. ShowOnScreen() places the
 * window only while its layout is dirty. Widgets need an application object, which QTEST_MAIN
 * creates.
 */
#include "QSubTitleWindow.h"
#include "QSubtitleItem.h"
#include "WidgetKit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using ZRASR::QSubTitleWindow;

namespace {

// Builds the expected row texts, both ends included: Numbers(3, 6) gives 3, 4, 5, 6. It is empty
// when first is greater than last.
QStringList Numbers(int first, int last)
{
    QStringList list;
    for (int i = first; i <= last; ++i)
        list << QString::number(i);
    return list;
}

// Finds the stop button of the current pane by object name, or returns null when every pane that
// has one is hidden.
QToolButton *StopButton(const QSubTitleWindow &window)
{
    const QList<QToolButton *> buttons =
        window.findChildren<QToolButton *>(QStringLiteral("subtitleStopButton"));
    // Panes replaced by Clear() may linger until deferred deletion: the
    // visible one is the current one.
    for (QToolButton *button : buttons) {
        // isHidden() tells whether the pane itself was hidden, not whether it can be seen on
        // screen, so the lookup does not depend on the window being shown.
        if (!button->parentWidget()->isHidden())
            return button;
    }
    return nullptr;
}

} // namespace

class TestSubtitleWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the widget kit is ready before any window
    // is built.
    void initTestCase() { ZRUI::InitWidgetKit(); }
    void defaults();
    void windowKind();
    void rowsAreCapped_data();
    void rowsAreCapped();
    void oldestRowIsReused();
    void liveLine();
    void overlayKeepsLiveLine();
    void textIsPlain();
    void waitingDots_data();
    void waitingDots();
    void waitingDotsFollowMode();
    void waitingTimer();
    void waitingOffWithoutWaiting();
    void waitingOffClears();
    void stopButton();
    void clearFromStopButton();
    void fullScreenGeometryOnce();
    void overlayPlacement();
    void targetTextSize();
};

void TestSubtitleWindow::defaults()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    QCOMPARE(window.DisplayMode(), int(QSubTitleWindow::ST_FullScreen));
    QCOMPARE(window.Position(), int(QSubTitleWindow::ST_Bottom));
    QCOMPARE(window.MaxLines(), 5);
    QCOMPARE(window.SourceTextSize(), 30);
    QCOMPARE(window.TargetTextSize(), 40);
    QVERIFY(window.IsLayoutDirty());
    QVERIFY(!window.IsWaiting());
    QVERIFY(window.isHidden());
    // A new column holds only the live row.
    QCOMPARE(window.RowTexts(), QStringList{QString()});
}

void TestSubtitleWindow::windowKind()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    const Qt::WindowFlags flags = window.windowFlags();
    // Window types share bits, so the masked type is compared as a whole; testing for the Qt::Tool
    // bits alone could also match another type.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::FramelessWindowHint);
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    // Subtitles must not take the focus from the application the user is working in.
    QVERIFY(window.testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(window.windowTitle(), QStringLiteral("Vosker同传字幕"));
    QCOMPARE(window.palette().color(QPalette::Window), QColor(Qt::black));
}

void TestSubtitleWindow::rowsAreCapped_data()
{
    QTest::addColumn<int>("maxBefore");
    QTest::addColumn<int>("sentencesBefore");
    QTest::addColumn<int>("maxAfter");
    QTest::addColumn<QStringList>("expected");

    // The column holds maximum - 1 sentences and the live row.
    QTest::newRow("default, six sentences") << 5 << 6 << 5 << Numbers(3, 6);
    // Of 15 lines one is the live row, so 14 sentences remain: 7 to 20.
    QTest::newRow("fifteen lines") << 15 << 20 << 15 << Numbers(7, 20);
    QTest::newRow("below the maximum") << 5 << 3 << 5 << Numbers(1, 3);
    // Five sentences under a maximum of 5 leave 2 to 5. The sixth arrives under 7 and pushes
    // nothing out, but sentence 1 does not come back.
    QTest::newRow("raised") << 5 << 6 << 7 << Numbers(2, 6);
    // A lowered maximum drops every row above it with the next sentence.
    QTest::newRow("lowered 10 to 5") << 10 << 9 << 5 << Numbers(6, 9);
    // Thirteen sentences are held when the maximum drops; the fourteenth then leaves only the
    // newest four, 11 to 14.
    QTest::newRow("lowered 15 to 5") << 15 << 14 << 5 << Numbers(11, 14);
}

void TestSubtitleWindow::rowsAreCapped()
{
    QFETCH(int, maxBefore);
    QFETCH(int, sentencesBefore);
    QFETCH(int, maxAfter);
    QFETCH(QStringList, expected);

    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.SetMaxLines(maxBefore);
    // Stops one short of sentencesBefore: the last sentence is added after the maximum has
    // changed, because that is when the new cap must take effect.
    for (int i = 1; i < sentencesBefore; ++i)
        window.AddSentence(QString::number(i));
    window.SetMaxLines(maxAfter);
    window.AddSentence(QString::number(sentencesBefore));

    QCOMPARE(window.RowTexts(), expected + QStringList{QString()});
}

void TestSubtitleWindow::oldestRowIsReused()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    for (int i = 1; i <= 5; ++i)
        window.AddSentence(QString::number(i));
    // Rows now hold 2, 3, 4, 5 and the live row.
    ZRUI::QSubtitleItem *rowOfTwo = window.Rows().first();
    // Both pointers are kept to compare row objects by identity, which the texts alone could not
    // show.
    ZRUI::QSubtitleItem *live = window.Rows().last();

    window.AddSentence(QStringLiteral("6"));
    // The row that held 2 was taken from the top and now carries 6 at index 3, just above the live
    // row. The live row object stays last throughout.
    QCOMPARE(window.Rows().at(3), rowOfTwo);
    QCOMPARE(window.Rows().last(), live);
    QCOMPARE(window.RowTexts(), Numbers(3, 6) + QStringList{QString()});
}

void TestSubtitleWindow::liveLine()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.SetTargetText(QStringLiteral("live"));
    QCOMPARE(window.TargetText(), QStringLiteral("live"));
    QCOMPARE(window.RowTexts(), QStringList{QStringLiteral("live")});

    // Full screen: a committed sentence empties the live line.
    window.AddSentence(QStringLiteral("done"));
    QCOMPARE(window.RowTexts(), (QStringList{QStringLiteral("done"), QString()}));
    QCOMPARE(window.TargetText(), QString());
}

// Unlike full screen, the overlay leaves the live line alone when a sentence is committed.
void TestSubtitleWindow::overlayKeepsLiveLine()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.SetDisplayMode(QSubTitleWindow::ST_Overlay);
    window.SetTargetText(QStringLiteral("live"));
    window.AddSentence(QStringLiteral("done"));
    // The sentences still collect in the hidden column.
    QCOMPARE(window.RowTexts(), (QStringList{QStringLiteral("done"), QStringLiteral("live")}));
    QCOMPARE(window.TargetText(), QStringLiteral("live"));
}

void TestSubtitleWindow::textIsPlain()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    // QLabel detects rich text by default and would render these tags and try to load the image.
    // As plain text they appear literally.
    const QString markup = QStringLiteral("<b>bold</b> <img src=\"file:///etc/passwd\">");
    window.AddSentence(markup);
    window.SetSourceText(markup);
    window.SetTargetText(markup);

    const QList<QLabel *> labels = window.findChildren<QLabel *>();
    // Counting the matches keeps the loop from passing without having checked a label.
    int withMarkup = 0;
    for (const QLabel *label : labels) {
        if (label->text() != markup)
            continue;
        ++withMarkup;
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    // Source and target labels, the committed row and the live row.
    QCOMPARE(withMarkup, 4);
}

void TestSubtitleWindow::waitingDots_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("full screen") << int(QSubTitleWindow::ST_FullScreen);
    QTest::newRow("overlay") << int(QSubTitleWindow::ST_Overlay);
}

// Steps the dots by calling the update directly, so the test does not wait on the timer. The
// fourth step starts over at one dot.
void TestSubtitleWindow::waitingDots()
{
    QFETCH(int, mode);

    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.SetDisplayMode(mode);
    window.AddSentence(QStringLiteral("old"));
    window.SetWaiting(true);
    QVERIFY(window.IsWaiting());
    // Waiting starts from an empty window.
    QCOMPARE(window.RowTexts(), QStringList{QString()});

    for (const QString &dots : {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("..."),
                               QStringLiteral(".")}) {
        window.OnUpdateWaitingState();
        if (mode == QSubTitleWindow::ST_FullScreen) {
            // Each step replaces the text of a single row above the live row; adding a row per
            // step would make the list grow.
            QCOMPARE(window.RowTexts(), (QStringList{dots, QString()}));
        } else {
            // The overlay shows the dots in the source label and leaves the column empty.
            QCOMPARE(window.SourceText(), dots);
            QCOMPARE(window.RowTexts(), QStringList{QString()});
        }
    }
}

// Switching the mode while waiting keeps the dot count: one dot in the full-screen column is
// followed by two in the overlay's source label, and the row with the first dot is gone.
void TestSubtitleWindow::waitingDotsFollowMode()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.SetWaiting(true);
    window.OnUpdateWaitingState();
    QCOMPARE(window.RowTexts(), (QStringList{QStringLiteral("."), QString()}));

    window.SetDisplayMode(QSubTitleWindow::ST_Overlay);
    QVERIFY(window.IsWaiting());
    window.OnUpdateWaitingState();
    QCOMPARE(window.SourceText(), QStringLiteral(".."));
    QCOMPARE(window.RowTexts(), QStringList{QString()});
}

void TestSubtitleWindow::waitingTimer()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.SetWaiting(true);
    auto *timer = window.findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(timer->isActive());
    // The first dots come a second later, not at once.
    QCOMPARE(window.RowTexts(), QStringList{QString()});
    // Runs the event loop until the timer has fired; 3000 ms leaves slack for a slow machine over
    // the 1000 ms interval.
    QTRY_COMPARE_WITH_TIMEOUT(window.RowTexts().first(), QStringLiteral("."), 3000);
}

// Turning waiting off when it was not on must not clear the text, as it does after real waiting.
// The missing timer shows that it is not created until waiting starts.
void TestSubtitleWindow::waitingOffWithoutWaiting()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.AddSentence(QStringLiteral("kept"));
    window.SetWaiting(false);
    QCOMPARE(window.RowTexts(), (QStringList{QStringLiteral("kept"), QString()}));
    QVERIFY(!window.findChild<QTimer *>());
}

void TestSubtitleWindow::waitingOffClears()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.SetWaiting(true);
    window.OnUpdateWaitingState();
    window.SetWaiting(false);
    QVERIFY(!window.IsWaiting());
    // The timer object stays a child of the window after waiting ends and is merely stopped.
    QVERIFY(!window.findChild<QTimer *>()->isActive());
    QCOMPARE(window.RowTexts(), QStringList{QString()});
}

void TestSubtitleWindow::stopButton()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.resize(800, 600);
    // The button's isVisible() is true only if its window is shown as well, so the window has to
    // be shown first.
    window.show();
    QSignalSpy spy(&window, &QSubTitleWindow::stopASR);
    QToolButton *button = StopButton(window);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("停止同传"));
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);

    // The overlay strip has no stop button.
    window.SetDisplayMode(QSubTitleWindow::ST_Overlay);
    QVERIFY(!button->isVisible());
}

void TestSubtitleWindow::clearFromStopButton()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.resize(800, 600);
    window.show();
    window.AddSentence(QStringLiteral("text"));
    // The main window stops the session and clears every subtitle window
    // from within the button's click.
    connect(&window, &QSubTitleWindow::stopASR, &window, &QSubTitleWindow::Clear);

    // A QPointer turns null when its object is destroyed, so the test can see both that the button
    // survives its click and that it goes away later.
    QPointer<QToolButton> clicked = StopButton(window);
    QTest::mouseClick(clicked, Qt::LeftButton);
    QVERIFY(clicked); // still alive after its own click
    QCOMPARE(window.RowTexts(), QStringList{QString()});
    // Clear() has built a new pane with its own button, and the lookup passes over the old hidden
    // one.
    QVERIFY(StopButton(window) && StopButton(window) != clicked);

    // Deferred deletions normally wait for the event loop. Sending them by hand, with null for all
    // receivers, destroys the old pane at this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!clicked);
}

void TestSubtitleWindow::fullScreenGeometryOnce()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QSubTitleWindow window(screen);
    window.ShowOnScreen();
    QVERIFY(window.isVisible());
    QVERIFY(!window.IsLayoutDirty());
    QCOMPARE(window.geometry(), screen->geometry());

    // A second show without a change leaves the geometry alone.
    const QRect moved(10, 10, 500, 400);
    // A rectangle unlike the screen's serves as a marker: if the next ShowOnScreen() placed the
    // window again, it would be overwritten.
    window.setGeometry(moved);
    window.ShowOnScreen();
    QCOMPARE(window.geometry(), moved);

    // After hiding it covers the screen again.
    window.Hide();
    QVERIFY(window.isHidden());
    QVERIFY(window.IsLayoutDirty());
    window.ShowOnScreen();
    QCOMPARE(window.geometry(), screen->geometry());
}

void TestSubtitleWindow::overlayPlacement()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    QSubTitleWindow window(screen);
    window.setFixedWidth(available.width());
    window.SetDisplayMode(QSubTitleWindow::ST_Overlay);
    window.SetSourceText(QStringLiteral("source"));
    window.SetTargetText(QStringLiteral("target"));

    window.ShowOnScreen();
    QVERIFY(window.isVisible());
    QCOMPARE(window.width(), available.width());
    // The same rule as in the placement function: with a last available row of 1039 and a height
    // of 120 the window starts at 919.
    QCOMPARE(window.y(), available.bottom() - window.height());

    // Changing the position must make the next ShowOnScreen() move the window even though it is
    // already visible.
    window.SetPosition(QSubTitleWindow::ST_Top);
    window.ShowOnScreen();
    QCOMPARE(window.pos(), available.topLeft());
}

void TestSubtitleWindow::targetTextSize()
{
    QSubTitleWindow window(QGuiApplication::primaryScreen());
    window.AddSentence(QStringLiteral("one"));
    // Showing the window clears the dirty flag, so the check below proves that the new text size
    // set it again.
    window.ShowOnScreen();
    window.SetTargetTextSize(60);
    QVERIFY(window.IsLayoutDirty());
    for (const ZRUI::QSubtitleItem *row : window.Rows())
        QCOMPARE(row->GetFont().pixelSize(), 60);
    // New rows come at the new size too.
    window.AddSentence(QStringLiteral("two"));
    // Index 1 is the row of "two", between "one" and the live row.
    QCOMPARE(window.Rows().at(1)->GetFont().pixelSize(), 60);
}

QTEST_MAIN(TestSubtitleWindow)
#include "tst_subtitlewindow.moc"
