/*
 * Paints a round picture by letting the label draw its pixmap and then covering the corners.
 * Entering and leaving flip the hover flag and request a repaint, in which paintEvent adds or
 * omits the ring.
 */
#include "QZrLoginButton.h"

#include <QPainter>
#include <QPainterPath>

namespace ZRUI {

QZrLoginButton::QZrLoginButton(QWidget *parent)
    : QZrLabel(parent)
{
    setPixmap(QPixmap(QStringLiteral(":/icons/default-portrait.png")));
    setScaledContents(true);
}

void QZrLoginButton::enterEvent(QEvent *event)
{
    m_hovered = true;
    update();
    QZrLabel::enterEvent(event);
}

void QZrLoginButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QZrLabel::leaveEvent(event);
}

void QZrLoginButton::paintEvent(QPaintEvent *event)
{
    QZrLabel::paintEvent(event);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // Cover the corners outside the inscribed circle.
    const QRectF area(rect());
    QPainterPath corners;
    // Points inside the ellipse lie in both shapes and count as outside under odd-even filling, so
    // just the corners are painted.
    corners.setFillRule(Qt::OddEvenFill);
    corners.addRect(area);
    corners.addEllipse(area);
    painter.fillPath(corners, palette().brush(QPalette::Window));

    if (m_hovered) {
        // Insetting by half the pen width, here 1 pixel, keeps the whole ring inside the widget.
        const qreal half = m_ringWidth / 2.0;
        painter.setPen(QPen(m_ringColor, m_ringWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(area.adjusted(half, half, -half, -half));
    }
}

} // namespace ZRUI
