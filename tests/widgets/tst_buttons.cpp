/*
 * Checks the clickable widgets and their colour and metric tables by sending mouse, enter and
 * leave events and then looking at signals, pixmaps, palettes and rendered pixels. No widget is
 * shown: events go straight to it and it is rendered off screen. The widget kit is initialised
 * once before the tests, and each test builds its own widgets, so they do not depend on one
 * another. Functions ending in _data supply the rows for the test of the same name.
 */
#include "ButtonColorTable.h"
#include "ButtonMetrics.h"
#include "QZrIconButton.h"
#include "QZrLabel.h"
#include "QZrLoginButton.h"
#include "QZrPlayButton.h"
#include "QZrPushButton.h"
#include "WidgetKit.h"
#include "WidgetTestUtils.h"

#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace ZRUI;
using WidgetTest::Blend;
using WidgetTest::GrabOnWhite;

namespace {

// Counts the presses that reach it from its children.
class PressCounter : public QWidget
{
public:
    // Qt passes a press that a child ignores on to its parent, so a count above 0 means that the
    // child let one through.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

// Each call makes a pixmap with its own cache key, while copies share the key of their source.
// Tests compare keys to tell which icon is shown, so they keep the pixmap they want to recognise.
QPixmap Solid(const QColor &color)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(color);
    return pixmap;
}

} // namespace

class TestButtons : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void colorTableAndMetrics();
    void labelClick_data();
    void labelClick();
    void labelKeepsPressesAndSize();
    void labelTextColor();
    void iconButton();
    void iconButtonDisabled();
    void loginButtonMasksCorners();
    void playButtonColors_data();
    void playButtonColors();
    void playButtonDisabledBorderAndIcon();
    void playButtonToggle();
    void pushButtonColors_data();
    void pushButtonColors();
    void pushButtonPress();
};

void TestButtons::initTestCase()
{
    InitWidgetKit();
}

void TestButtons::colorTableAndMetrics()
{
    ButtonColorTable table;
    for (int s = 0; s < 4; ++s)
        for (int r = 0; r < 8; ++r)
            QCOMPARE(table.Color(s, r), QColor(Qt::black));
    table.SetColor(2, 5, QColor(1, 2, 3));
    QCOMPARE(table.Color(2, 5), QColor(1, 2, 3));
    // The first index runs from 0 to 3, so 4 is one past the end and gives an invalid colour
    // instead of an entry.
    QVERIFY(!table.Color(4, 0).isValid());
    table.SetColor(9, 9, Qt::red); // ignored

    ButtonMetrics metrics;
    for (int i = 0; i < 5; ++i) {
        // The type is checked as well, because an invalid variant would also give 0 from toInt().
        QCOMPARE(metrics.Value(i).userType(), int(QMetaType::Int));
        QCOMPARE(metrics.Value(i).toInt(), 0);
    }
    QVERIFY(!metrics.Value(5).isValid());
    QVERIFY(!metrics.Value(-1).isValid());
    metrics.SetValue(ButtonMetrics::CornerRadius, 7);
    // Read back by number on purpose: this ties CornerRadius to index 1.
    QCOMPARE(metrics.Value(1).toInt(), 7);
}

void TestButtons::labelClick_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("clicks");
    QTest::newRow("left inside") << int(Qt::LeftButton) << QPoint(10, 5) << 1;
    // In a 60 by 20 label the points run from (0, 0) to (59, 19), so this is the last one inside,
    // while x = 70 is outside.
    QTest::newRow("left on the last pixel") << int(Qt::LeftButton) << QPoint(59, 19) << 1;
    QTest::newRow("left dragged off") << int(Qt::LeftButton) << QPoint(70, 5) << 0;
    QTest::newRow("right inside") << int(Qt::RightButton) << QPoint(10, 5) << 0;
}

void TestButtons::labelClick()
{
    QFETCH(int, button);
    QFETCH(QPoint, release);
    QFETCH(int, clicks);

    QZrLabel label;
    label.resize(60, 20);
    QSignalSpy spy(&label, &QZrLabel::clicked);
    QTest::mousePress(&label, Qt::MouseButton(button), {}, QPoint(10, 5));
    // The press is the same inside point in each row; with the left button, the place of the
    // release decides whether it counts as a click.
    QTest::mouseRelease(&label, Qt::MouseButton(button), {}, release);
    QCOMPARE(spy.count(), clicks);
}

void TestButtons::labelKeepsPressesAndSize()
{
    PressCounter parent;
    auto *label = new QZrLabel(&parent);
    label->setText(QStringLiteral("开始"));
    label->resize(33, 17);
    // The hint follows the size just set, 33 by 17, whatever room the text would need.
    QCOMPARE(label->sizeHint(), QSize(33, 17));

    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mousePress(label, Qt::RightButton, {}, QPoint(3, 3));
    QCOMPARE(parent.presses, 0);
}

void TestButtons::labelTextColor()
{
    QZrLabel label;
    label.SetTextColor(QColor(12, 34, 56));
    // A colour set for one group only would change when the window loses focus or the label is
    // disabled.
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        QCOMPARE(label.palette().color(group, QPalette::WindowText), QColor(12, 34, 56));
}

void TestButtons::iconButton()
{
    QZrIconButton button;
    button.resize(20, 20);
    const QPixmap normal = Solid(Qt::red), hover = Solid(Qt::green), pressed = Solid(Qt::blue),
                  disabled = Solid(Qt::gray);
    button.SetIcons(normal, hover, pressed, disabled);
    QVERIFY(button.hasScaledContents());
    // pixmap() returns a copy here, but a copy keeps the cache key, so comparing keys identifies
    // the icon without looking at pixels.
    auto shown = [&button] { return button.pixmap(Qt::ReturnByValue).cacheKey(); };
    QCOMPARE(shown(), normal.cacheKey());

    QSignalSpy spy(&button, &QZrIconButton::clicked);
    WidgetTest::SendEnter(&button);
    QCOMPARE(shown(), hover.cacheKey());
    QTest::mousePress(&button, Qt::MiddleButton, {}, QPoint(5, 5));
    QCOMPARE(shown(), pressed.cacheKey());
    QTest::mouseRelease(&button, Qt::MiddleButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 1); // any mouse button
    QCOMPARE(shown(), pressed.cacheKey()); // stays until the pointer leaves

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    // x = 25 lies outside the 20 pixel wide button, so this release must not add a click.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(25, 5));
    QCOMPARE(spy.count(), 1);

    WidgetTest::SendLeave(&button);
    QCOMPARE(shown(), normal.cacheKey());
}

void TestButtons::iconButtonDisabled()
{
    QZrIconButton button;
    button.resize(20, 20);
    const QPixmap normal = Solid(Qt::red);
    button.SetIcons(normal, Solid(Qt::green), Solid(Qt::blue), Solid(Qt::gray));
    button.setEnabled(false);
    QSignalSpy spy(&button, &QZrIconButton::clicked);
    WidgetTest::SendEnter(&button);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 0);
    // Neither the enter event nor the click changes the picture, and the separate disabled icon is
    // not used either: a disabled button goes on showing the normal one.
    QCOMPARE(button.pixmap(Qt::ReturnByValue).cacheKey(), normal.cacheKey());
}

void TestButtons::loginButtonMasksCorners()
{
    QZrLoginButton button;
    button.resize(40, 40);
    QVERIFY(button.hasScaledContents());
    QVERIFY(!button.pixmap(Qt::ReturnByValue).isNull()); // the default portrait
    button.setPixmap(Solid(QColor(10, 200, 30)));
    QPalette pal = button.palette();
    // This colour differs from both the white canvas and the portrait, so finding it in a corner
    // proves that the button painted over the portrait there.
    pal.setColor(QPalette::Window, QColor(200, 100, 0));
    button.setPalette(pal);

    const QImage image = GrabOnWhite(&button);
    QCOMPARE(image.pixelColor(0, 0), QColor(200, 100, 0));
    QCOMPARE(image.pixelColor(39, 39), QColor(200, 100, 0));
    QCOMPARE(image.pixelColor(20, 20), QColor(10, 200, 30));

    // A ring appears while hovered.
    WidgetTest::SendEnter(&button);
    const QImage hovered = GrabOnWhite(&button);
    // (20, 1) lies in the middle of the top edge, where the ring passes. The centre must keep the
    // portrait's colour.
    QVERIFY(hovered.pixelColor(20, 1) != image.pixelColor(20, 1));
    QCOMPARE(hovered.pixelColor(20, 20), QColor(10, 200, 30));
}

void TestButtons::playButtonColors_data()
{
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QColor>("top");
    QTest::addColumn<QColor>("bottom");
    QTest::newRow("normal") << false << false << QColor(255, 103, 111) << QColor(240, 47, 60);
    // Hovering drops the gradient: the whole height takes the upper colour, so top and bottom are
    // equal.
    QTest::newRow("hover is flat") << true << false << QColor(255, 103, 111) << QColor(255, 103, 111);
    QTest::newRow("checked") << false << true << QColor(121, 167, 255) << QColor(62, 108, 255);
    QTest::newRow("checked and hovered is flat")
        << true << true << QColor(121, 167, 255) << QColor(121, 167, 255);
}

void TestButtons::playButtonColors()
{
    QFETCH(bool, hovered);
    QFETCH(bool, checked);
    QFETCH(QColor, top);
    QFETCH(QColor, bottom);

    QZrPlayButton button;
    button.resize(146, 83);
    button.SetText(QStringLiteral("开始同传"));
    button.SetChecked(checked);
    if (hovered)
        WidgetTest::SendEnter(&button);

    const QImage image = GrabOnWhite(&button);
    // Rows 0 and 82 are the two ends of the 83 pixel height, and x = 73 is halfway across, far
    // from the sides. The tolerance allows for a gradient that is not quite at its end colours
    // there.
    COMPARE_COLOR(image.pixelColor(73, 0), top, 4);
    COMPARE_COLOR(image.pixelColor(73, 82), bottom, 4);
    // Depends on the order in which the button creates its labels: the icon comes first and the
    // text last.
    auto *text = button.findChildren<QLabel *>().last();
    QCOMPARE(text->text(), QStringLiteral("开始同传"));
    QCOMPARE(text->palette().color(QPalette::WindowText), QColor(Qt::white));
}

void TestButtons::playButtonDisabledBorderAndIcon()
{
    QZrPlayButton button;
    button.resize(146, 83);
    const QPixmap normal = Solid(Qt::red), hover = Solid(Qt::green), checked = Solid(Qt::blue),
                  disabled = Solid(Qt::gray);
    button.SetIcons(normal, hover, checked, disabled);
    auto *icon = button.findChildren<QLabel *>().first();
    // The icon label has its own size, although the pixmaps are 8 by 8.
    QCOMPARE(icon->size(), QSize(18, 23));

    const QColor grey(145, 149, 153), light(238, 240, 242);
    // Each round disables the button and enables it again, so it checks both the disabled look and
    // the return of the look that fits the checked state.
    for (bool isChecked : { false, true }) {
        button.SetChecked(isChecked);
        button.setEnabled(false);
        QCOMPARE(button.Metrics().Value(ButtonMetrics::BorderWidth).toInt(), 1);
        const QImage image = GrabOnWhite(&button);
        // Border half over the first pixel row, then the flat disabled fill.
        const QColor edge = image.pixelColor(73, 0);
        // Grey 145 covering half of the fill's 238 gives a red of about 192. The limits rule out
        // both a full border, 145, and no border at all, 238.
        QVERIFY2(edge.red() < 230 && edge.red() > 145, qPrintable(WidgetTest::Describe(edge)));
        // Rows 3 and 80 are clear of the border. The same colour in both shows that the fill has
        // no gradient.
        COMPARE_COLOR(image.pixelColor(73, 3), light, 1);
        COMPARE_COLOR(image.pixelColor(73, 80), light, 1);
        QCOMPARE(icon->pixmap(Qt::ReturnByValue).cacheKey(), disabled.cacheKey());
        QCOMPARE(button.findChildren<QLabel *>().last()->palette().color(QPalette::WindowText), grey);

        button.setEnabled(true);
        QCOMPARE(button.Metrics().Value(ButtonMetrics::BorderWidth).toInt(), 0);
        const QImage again = GrabOnWhite(&button);
        COMPARE_COLOR(again.pixelColor(73, 0), isChecked ? QColor(121, 167, 255) : QColor(255, 103, 111), 4);
        QCOMPARE(icon->pixmap(Qt::ReturnByValue).cacheKey(),
                 (isChecked ? checked : normal).cacheKey());
    }
}

void TestButtons::playButtonToggle()
{
    QZrPlayButton button;
    button.resize(146, 83);
    QSignalSpy spy(&button, &QZrPlayButton::clicked);

    // The press alone toggles and emits; no release is sent in this test.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(spy.count(), 1);
    QVERIFY(button.IsChecked());
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(10, 10));
    QCOMPARE(spy.count(), 1);
    QVERIFY(button.IsChecked());
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(spy.count(), 2);
    QVERIFY(!button.IsChecked());

    button.SetChecked(true); // no signal
    QCOMPARE(spy.count(), 2);
    // A disabled button must neither emit nor toggle, so the state set just before has to survive
    // the press.
    button.setEnabled(false);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(spy.count(), 2);
    QVERIFY(button.IsChecked());
}

void TestButtons::pushButtonColors_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("border");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("text");
    const QColor text(46, 48, 51, 255);
    // Colours are listed as they are painted, alpha last; the test works out what they look like
    // over white.
    QTest::newRow("normal") << "normal" << QColor(145, 149, 153, 128) << QColor(46, 48, 51, 12) << text;
    QTest::newRow("hover") << "hover" << QColor(145, 149, 153, 255) << QColor(46, 48, 51, 31) << text;
    QTest::newRow("pressed") << "pressed" << QColor(145, 149, 153, 255) << QColor(46, 48, 51, 31) << text;
    QTest::newRow("disabled") << "disabled" << QColor(145, 149, 153, 51) << QColor(238, 240, 242, 255)
                              << QColor(145, 149, 153, 255);
}

void TestButtons::pushButtonColors()
{
    QFETCH(QString, state);
    QFETCH(QColor, border);
    QFETCH(QColor, fill);
    QFETCH(QColor, text);

    QZrPushButton button;
    button.resize(100, 40);
    button.SetText(QStringLiteral("注销"));
    // Normal matches no branch and leaves the button untouched. Pressed sends no release, so the
    // button is still held down when it is rendered.
    if (state == QLatin1String("hover"))
        WidgetTest::SendEnter(&button);
    else if (state == QLatin1String("pressed"))
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    else if (state == QLatin1String("disabled"))
        button.setEnabled(false);

    const QImage image = GrabOnWhite(&button);
    // For the normal row, red 46 at alpha 12 over white is 245. The second point, near the left
    // side, shows that the fill is even.
    COMPARE_COLOR(image.pixelColor(50, 20), Blend(fill), 2);
    COMPARE_COLOR(image.pixelColor(5, 20), Blend(fill), 2);
    // The one-pixel border lies half over the first column.
    const QColor halfBorder(border.red(), border.green(), border.blue(), border.alpha() / 2);
    // For the normal row, red 145 at alpha 64 over 245 is about 220. The tolerance covers the
    // rounding from halving the alpha and blending twice.
    COMPARE_COLOR(image.pixelColor(0, 20), Blend(halfBorder, Blend(fill)), 3);
    QCOMPARE(button.findChild<QLabel *>()->palette().color(QPalette::WindowText), text);
}

void TestButtons::pushButtonPress()
{
    QZrPushButton button;
    button.resize(100, 40);
    QSignalSpy spy(&button, &QZrPushButton::clicked);
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 0);
    // The signal comes with the press, so the release that follows must not add a second one.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 1);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 1);

    // A table that differs from a fresh one in a single entry must come back equal from the
    // button.
    ButtonColorTable colors;
    colors.SetColor(ButtonColorTable::Normal, ButtonColorTable::Fill, QColor(0, 0, 255));
    button.SetColors(colors);
    QCOMPARE(button.Colors(), colors);

    button.setEnabled(false);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 1);
}

// QTEST_MAIN creates the application object that widgets need before it runs the tests. The moc
// file is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestButtons)
#include "tst_buttons.moc"
