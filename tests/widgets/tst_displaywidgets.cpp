/*
 * Checks the audio level meter, the subtitle item, the screenshot thumbnail, the combo box popup,
 * the separator and the row widget. The meter tests build small blocks of samples byte by byte,
 * pair each with an audio format, and check the number of lit bars as a returned value, as stored
 * state and as painted pixels. The other tests set properties or send mouse events and read back
 * signals, layout items, palettes and pixels. The widget kit is initialised once, before any
 * widget is built, and each test makes its own widgets.
 */
#include "QAudioAmpWidget.h"
#include "QScreenShotWidget.h"
#include "QSubtitleItem.h"
#include "QZrComboBox.h"
#include "QZrHBoxLayout.h"
#include "QZrLabel.h"
#include "QZrSeparator.h"
#include "WidgetKit.h"
#include "WidgetTestUtils.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

using namespace ZRUI;
using WidgetTest::GrabOnWhite;

namespace {

// Fills in each field, so that a row differs from the others only in what it names. Odd values
// such as 0 channels or 4 bit samples are passed on as given, because some rows need them.
QAudioFormat Format(int sampleSize, QAudioFormat::SampleType type, int channels = 1,
                    QAudioFormat::Endian order = QAudioFormat::LittleEndian)
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(channels);
    format.setSampleSize(sampleSize);
    format.setSampleType(type);
    format.setByteOrder(order);
    format.setCodec(QStringLiteral("audio/pcm"));
    return format;
}

// The byte order is the one asked for, not the host's: 16384, or 0x4000, becomes 00 40 by default
// and 40 00 as big endian.
QByteArray Pcm16(std::initializer_list<qint16> samples, bool bigEndian = false)
{
    QByteArray bytes;
    for (qint16 s : samples) {
        char b[2];
        if (bigEndian)
            qToBigEndian(s, b);
        else
            qToLittleEndian(s, b);
        bytes.append(b, 2);
    }
    return bytes;
}

// Takes unsigned values so that a row can give the bit pattern itself, such as 0x80000000 for the
// lowest signed sample.
QByteArray Pcm32(std::initializer_list<quint32> samples)
{
    QByteArray bytes;
    for (quint32 s : samples) {
        char b[4];
        qToLittleEndian(s, b);
        bytes.append(b, 4);
    }
    return bytes;
}

QByteArray Float32(std::initializer_list<float> samples)
{
    QByteArray bytes;
    for (float f : samples) {
        quint32 bits;
        // Copies the bit pattern. A cast would convert the value instead and turn 0.5 into 0.
        std::memcpy(&bits, &f, 4);
        char b[4];
        qToLittleEndian(bits, b);
        bytes.append(b, 4);
    }
    return bytes;
}

// Takes int so that values above 127 can be listed; the cast keeps the low 8 bits, so 0x80 is read
// as -128 by a signed format.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

} // namespace

class TestDisplayWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void maxAmplitude_data();
    void maxAmplitude();
    void levelOf_data();
    void levelOf();
    void meterPainting();
    void meterRepaintsOnlyOnChange();
    void subtitleItem();
    void subtitleLineSpacing();
    void thumbnailToggling();
    void thumbnailSetChecked();
    void thumbnailFrame();
    void comboPopupFlags();
    void separatorAndRow();
};

void TestDisplayWidgets::initTestCase()
{
    InitWidgetKit();
}

void TestDisplayWidgets::maxAmplitude_data()
{
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<quint32>("max");
    QTest::newRow("8 signed") << Format(8, QAudioFormat::SignedInt) << 127u;
    QTest::newRow("8 unsigned") << Format(8, QAudioFormat::UnSignedInt) << 255u;
    QTest::newRow("16 signed") << Format(16, QAudioFormat::SignedInt) << 32767u;
    QTest::newRow("16 unsigned") << Format(16, QAudioFormat::UnSignedInt) << 65535u;
    QTest::newRow("32 signed") << Format(32, QAudioFormat::SignedInt) << 2147483647u;
    QTest::newRow("32 float") << Format(32, QAudioFormat::Float) << 2147483647u;
    QTest::newRow("32 unsigned") << Format(32, QAudioFormat::UnSignedInt) << 4294967295u;
    // 24 bit samples and an unset format get the same maximum as signed 16 bit, so the result is
    // never 0 here and can be divided by.
    QTest::newRow("24 signed") << Format(24, QAudioFormat::SignedInt) << 32767u;
    QTest::newRow("unset format") << QAudioFormat() << 32767u;
}

void TestDisplayWidgets::maxAmplitude()
{
    QFETCH(QAudioFormat, format);
    QFETCH(quint32, max);
    QCOMPARE(QAudioAmpWidget::MaxAmplitude(format), max);
}

void TestDisplayWidgets::levelOf_data()
{
    QTest::addColumn<QByteArray>("pcm");
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<int>("level");
    const QAudioFormat s16 = Format(16, QAudioFormat::SignedInt);

    QTest::newRow("silence") << Pcm16({ 0, 0, 0, 0 }) << s16 << 0;
    QTest::newRow("empty block") << QByteArray() << s16 << 0;
    QTest::newRow("one -32768 sample") << Pcm16({ 0, -32768, 0 }) << s16 << 15;
    QTest::newRow("full scale") << Pcm16({ 32767 }) << s16 << 15;
    // Peaks of 16383 and 16384 lie on either side of the step from 7 to 8 bars, so this row and
    // the next fix where it falls.
    QTest::newRow("peak 16383 rounds down") << Pcm16({ 100, 16383, -200 }) << s16 << 7;
    QTest::newRow("negative peak counts") << Pcm16({ 100, -16384 }) << s16 << 8;
    // Read as half of a sample, 0x7f would be loud; only whole samples may count.
    QTest::newRow("odd trailing byte ignored") << Pcm16({ 0 }) + QByteArray(1, char(0x7f)) << s16 << 0;
    QTest::newRow("big endian")
        << Pcm16({ 16384 }, true) << Format(16, QAudioFormat::SignedInt, 1, QAudioFormat::BigEndian) << 8;
    QTest::newRow("stereo, loud right")
        << Pcm16({ 0, 32767, 0, 0 }) << Format(16, QAudioFormat::SignedInt, 2) << 15;
    // Three samples make one stereo frame and a half. The loud one belongs to the incomplete
    // frame, so it is left out.
    QTest::newRow("stereo, partial frame") << Pcm16({ 0, 0, 32767 })
                                           << Format(16, QAudioFormat::SignedInt, 2) << 0;
    QTest::newRow("8 unsigned counts as is") << Bytes({ 0, 255 }) << Format(8, QAudioFormat::UnSignedInt) << 15;
    // The magnitude of -128 is 128, one above the maximum of 127, and must still give no more than
    // 15 bars.
    QTest::newRow("8 signed -128 clamps") << Bytes({ 0x80 }) << Format(8, QAudioFormat::SignedInt) << 15;
    QTest::newRow("8 signed small") << Bytes({ 0x10 }) << Format(8, QAudioFormat::SignedInt) << 2;
    // Unsigned samples are not centred: with the midpoint taken off, 32768 would be silence, but
    // here it is half of 65535.
    QTest::newRow("16 unsigned half") << Pcm16({ qint16(32768u) }) << Format(16, QAudioFormat::UnSignedInt) << 8;
    // The magnitude, 2147483648, does not fit in a signed 32 bit integer, so it cannot be had by
    // negating the sample in that type.
    QTest::newRow("32 signed min") << Pcm32({ 0x80000000u }) << Format(32, QAudioFormat::SignedInt) << 15;
    QTest::newRow("32 unsigned max") << Pcm32({ 0xffffffffu }) << Format(32, QAudioFormat::UnSignedInt) << 15;
    QTest::newRow("float half") << Float32({ 0.1f, -0.5f }) << Format(32, QAudioFormat::Float) << 8;
    QTest::newRow("float full") << Float32({ 1.0f }) << Format(32, QAudioFormat::Float) << 15;
    // C++ leaves the conversion of a float that does not fit an integer undefined, so 1e30,
    // infinity and NaN have to be dealt with before any conversion.
    QTest::newRow("float too loud clamps") << Float32({ 1e30f }) << Format(32, QAudioFormat::Float) << 15;
    QTest::newRow("float infinity clamps")
        << Float32({ -std::numeric_limits<float>::infinity() }) << Format(32, QAudioFormat::Float) << 15;
    QTest::newRow("float NaN counts 0")
        << Float32({ std::numeric_limits<float>::quiet_NaN() }) << Format(32, QAudioFormat::Float) << 0;
    // From here on the formats cannot be measured, and loud data must give 0. A sample size below
    // 8 bits or a channel count of 0 makes a frame of zero whole bytes, which must not be divided
    // by.
    QTest::newRow("24 bit counts 0") << Bytes({ 0xff, 0xff, 0x7f }) << Format(24, QAudioFormat::SignedInt) << 0;
    QTest::newRow("16 float counts 0") << Pcm16({ 32767 }) << Format(16, QAudioFormat::Float) << 0;
    QTest::newRow("zero sample size") << Pcm16({ 32767 }) << Format(0, QAudioFormat::SignedInt) << 0;
    QTest::newRow("sample size below a byte") << Pcm16({ 32767 }) << Format(4, QAudioFormat::SignedInt) << 0;
    QTest::newRow("zero channels") << Pcm16({ 32767 }) << Format(16, QAudioFormat::SignedInt, 0) << 0;
    QTest::newRow("unset format") << Pcm16({ 32767 }) << QAudioFormat() << 0;
}

void TestDisplayWidgets::levelOf()
{
    QFETCH(QByteArray, pcm);
    QFETCH(QAudioFormat, format);
    QFETCH(int, level);

    QAudioAmpWidget meter;
    QCOMPARE(meter.LevelOf(pcm, format), level);
    // The same block then goes through the meter's state, so that the stored level is held to the
    // same number.
    meter.UpdateLevel(pcm, format);
    QCOMPARE(meter.Level(), level);
}

void TestDisplayWidgets::meterPainting()
{
    QAudioAmpWidget meter;
    meter.resize(100, 13);
    meter.UpdateLevel(Pcm16({ 16384 }), Format(16, QAudioFormat::SignedInt)); // 8 bars
    QCOMPARE(meter.Level(), 8);

    const QColor active(252, 64, 65), inactive(216, 216, 216);
    const QImage image = GrabOnWhite(&meter);
    // Bar i starts at x = 6 * i. The last lit bar, i = 7, covers 42 to 45, and the first unlit one
    // starts at 48. Fifteen slots end at x = 89. Only the two inner pixels of a bar are read.
    for (int i = 0; i < 15; ++i) {
        const int x = i * 6;
        // Bars 4 pixels wide every 6 pixels; the middle row has no rounding.
        COMPARE_COLOR(image.pixelColor(x + 1, 6), i < 8 ? active : inactive, 1);
        COMPARE_COLOR(image.pixelColor(x + 2, 6), i < 8 ? active : inactive, 1);
        COMPARE_COLOR(image.pixelColor(x + 4, 6), QColor(Qt::white), 1);
        COMPARE_COLOR(image.pixelColor(x + 5, 6), QColor(Qt::white), 1);
    }
    // Nothing right of the last slot.
    COMPARE_COLOR(image.pixelColor(95, 6), QColor(Qt::white), 1);
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the widget, so counting does not stop it from
        // painting.
        return false;
    }
};

} // namespace

// Blocks come many times a second; the meter is painted again only when the
// number of lit bars changes.
void TestDisplayWidgets::meterRepaintsOnlyOnChange()
{
    QAudioAmpWidget meter;
    meter.resize(75, 13);
    // A hidden widget gets no paint events, so this test needs a window that is really exposed.
    meter.show();
    QVERIFY(QTest::qWaitForWindowExposed(&meter));
    PaintCounter counter;
    meter.installEventFilter(&counter);
    const QAudioFormat format = Format(16, QAudioFormat::SignedInt);

    meter.UpdateLevel(Pcm16({ 16384 }), format); // 8 bars
    // Painting happens later, from the event loop, so the test has to wait for it.
    QTRY_VERIFY(counter.paints > 0);
    QTest::qWait(100); // whatever the first showing still paints
    const int painted = counter.paints;

    // Other samples, same number of bars: nothing to paint.
    meter.UpdateLevel(Pcm16({ 16500, -15000 }), format);
    // The magnitude of the peak is 16384 as before; the sign alone must not cause a repaint.
    meter.UpdateLevel(Pcm16({ -16384 }), format);
    // Without this wait a repaint already scheduled would not have arrived, and an equal count
    // would prove nothing.
    QTest::qWait(100);
    QCOMPARE(counter.paints, painted);
    QCOMPARE(meter.Level(), 8);

    meter.UpdateLevel(Pcm16({ 0 }), format);
    QTRY_VERIFY(counter.paints > painted);
    QCOMPARE(meter.Level(), 0);
}

void TestDisplayWidgets::subtitleItem()
{
    QSubtitleItem item;
    auto *label = item.findChild<QZrLabel *>();
    QVERIFY(label);
    QVERIFY(label->wordWrap());
    // family() gives the name that was asked for, not the font found for it, so this holds on
    // systems without that font.
    QCOMPARE(label->font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(label->font().pointSize(), 15);
    // A colour set for the active group alone would fail here.
    QCOMPARE(label->palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(label->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    item.SetText(QStringLiteral("同声传译"));
    QCOMPARE(item.GetText(), QStringLiteral("同声传译"));
    QFont font(QStringLiteral("微软雅黑"));
    // A QFont holds either a pixel size or a point size; after this call pointSize() is -1, so the
    // size is read back in pixels.
    font.setPixelSize(40);
    item.SetFont(font);
    QCOMPARE(item.GetFont().pixelSize(), 40);
    item.SetTextColor(Qt::darkGray);
    QCOMPARE(label->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(Qt::darkGray));
}

void TestDisplayWidgets::subtitleLineSpacing()
{
    QSubtitleItem item;
    QLayout *layout = item.layout();
    // Item 0 holds the label and item 1 the spacer that carries the line spacing.
    QCOMPARE(layout->count(), 2);
    QCOMPARE(layout->itemAt(1)->spacerItem()->sizeHint(), QSize(1, 1));

    // Repeated changes, a spacing of 0 among them, must act on the one spacer and not add another,
    // so the count has to stay at 2.
    item.SetLineSpacing(17);
    item.SetLineSpacing(0);
    item.SetLineSpacing(9);
    QCOMPARE(layout->count(), 2);
    // Looked up after the changes, so the checks hold whether the item was resized or replaced.
    QSpacerItem *spacer = layout->itemAt(1)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(9, 9));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QVERIFY(layout->itemAt(0)->widget());
}

void TestDisplayWidgets::thumbnailToggling()
{
    QWidget page;
    // The two thumbnails share a parent, and checking one has to uncheck the other.
    auto *first = new QScreenShotWidget(&page);
    auto *second = new QScreenShotWidget(&page);
    first->resize(136, 77);
    second->resize(136, 77);

    QStringList order;
    // Both thumbnails write to one list, which shows the order of signals between them; separate
    // spies would not.
    connect(first, &QScreenShotWidget::toggled, this,
            [&order](bool on) { order << QStringLiteral("first %1").arg(on); });
    connect(second, &QScreenShotWidget::toggled, this,
            [&order](bool on) { order << QStringLiteral("second %1").arg(on); });

    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(order, QStringList({ "first 1" }));
    QVERIFY(first->IsChecked());

    // Pressing the checked one again emits nothing.
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(order.size(), 1);

    // The old one says it is off before the new one says it is on.
    QTest::mousePress(second, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(order, QStringList({ "first 1", "first 0", "second 1" }));
    QVERIFY(!first->IsChecked());
    QVERIFY(second->IsChecked());

    // Only the left button checks.
    QTest::mousePress(first, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(order.size(), 3);
}

void TestDisplayWidgets::thumbnailSetChecked()
{
    QScreenShotWidget thumb;
    QSignalSpy spy(&thumb, &QScreenShotWidget::toggled);
    thumb.SetChecked(true, false);
    thumb.SetChecked(true, true);
    thumb.SetChecked(false, true);
    // One signal for true and one for false, although true is set twice.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
}

void TestDisplayWidgets::thumbnailFrame()
{
    QScreenShotWidget thumb;
    thumb.resize(40, 30);
    // The shot has the widget's own size and a single colour, so a pixel of another colour can
    // only come from the frame.
    QPixmap shot(40, 30);
    shot.fill(QColor(0, 0, 80));
    thumb.setPixmap(shot);
    thumb.setScaledContents(true);

    const QColor screen(0, 0, 80);
    QCOMPARE(GrabOnWhite(&thumb).pixelColor(0, 15), screen);

    thumb.SetChecked(true, true);
    QImage image = GrabOnWhite(&thumb);
    QCOMPARE(image.pixelColor(0, 15), QColor(252, 64, 65));
    QCOMPARE(image.pixelColor(20, 15), screen);

    thumb.SetChecked(false, true);
    thumb.SetFrame(QColor(0, 255, 0), 4);
    // Hovering shows the frame on a thumbnail that is not checked, and leaving takes it away
    // again.
    WidgetTest::SendEnter(&thumb);
    image = GrabOnWhite(&thumb);
    // With a width of 4, pixel 1 is framed but pixel 3 is not: part of the line falls outside the
    // widget, as with a line centred on its edge.
    QCOMPARE(image.pixelColor(1, 15), QColor(0, 255, 0));
    QCOMPARE(image.pixelColor(3, 15), screen);
    WidgetTest::SendLeave(&thumb);
    QCOMPARE(GrabOnWhite(&thumb).pixelColor(1, 15), screen);
}

void TestDisplayWidgets::comboPopupFlags()
{
    QZrComboBox combo;
    combo.addItem(QStringLiteral("英语"), QStringLiteral("en"));
    QVERIFY(qobject_cast<QListView *>(combo.view()));
    // The flags are compared as one number, so a flag added or lost anywhere makes this fail.
    QCOMPARE(int(combo.view()->window()->windowFlags()), 0x40000809);
}

void TestDisplayWidgets::separatorAndRow()
{
    QZrSeparator separator;
    separator.resize(50, 2);
    QPalette pal = separator.palette();
    pal.setColor(QPalette::WindowText, QColor(46, 48, 51, 26));
    separator.setPalette(pal);
    // The line takes the palette's WindowText colour with its alpha; over white this one gives 234
    // in each channel.
    COMPARE_COLOR(GrabOnWhite(&separator).pixelColor(25, 1), WidgetTest::Blend(QColor(46, 48, 51, 26)), 1);

    QZrHBoxLayout row;
    // With tracking on, the row gets move events even while no button is held.
    QVERIFY(row.hasMouseTracking());
    auto *layout = qobject_cast<QHBoxLayout *>(row.layout());
    QVERIFY(layout);
    // A layout takes its spacing and margins from the style unless they are set, so zeros here
    // mean that the row sets them itself.
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
}

QTEST_MAIN(TestDisplayWidgets)
#include "tst_displaywidgets.moc"
