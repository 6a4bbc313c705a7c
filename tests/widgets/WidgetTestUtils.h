/*
 * Helpers for tests that check how widgets paint and react to the pointer. A test sends enter or
 * leave events if it needs them, renders the widget with GrabOnWhite, and hands a pixel and the
 * expected colour to COMPARE_COLOR, passing translucent colours through Blend first.
 */
#pragma once

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace WidgetTest {

// The colour a translucent colour shows over an opaque background.
inline QColor Blend(const QColor &over, const QColor &under = Qt::white)
{
    // Red 46 at alpha 31 over white gives 46 * 31/255 + 255 * 224/255 = 229.6, so 230. The result
    // is opaque.
    const double a = over.alphaF();
    auto mix = [a](int top, int bottom) { return qRound(top * a + bottom * (1.0 - a)); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

inline bool Near(const QColor &actual, const QColor &expected, int tolerance = 2)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance
        && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

inline QString Describe(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Renders the widget over an opaque white background.
inline QImage GrabOnWhite(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // DrawWindowBackground is left out, so the canvas stays white wherever the widget paints
    // nothing itself.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline void SendEnter(QWidget *widget)
{
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(widget, &enter);
}

inline void SendLeave(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

} // namespace WidgetTest

// The arguments are expanded more than once and must have no side effects. A failure returns from
// the calling function, which therefore has to return void.
#define COMPARE_COLOR(actual, expected, tolerance)                                              \
    QVERIFY2(WidgetTest::Near((actual), (expected), (tolerance)),                               \
             qPrintable(WidgetTest::Describe(actual) + QStringLiteral(" != ")                   \
                        + WidgetTest::Describe(expected)))
