/*
 * Draws a frame over a label's picture while it is hovered or checked, and keeps the choice
 * exclusive on a click. mousePressEvent first unchecks the checked sibling, then checks this
 * widget; SetChecked changes this widget alone and leaves its siblings as they are.
 */
#include "QScreenShotWidget.h"

#include <QMouseEvent>
#include <QPainter>

namespace ZRUI {

QScreenShotWidget::QScreenShotWidget(QWidget *parent)
    : QLabel(parent)
{
}

void QScreenShotWidget::SetFrame(const QColor &color, int width)
{
    m_frameColor = color;
    m_frameWidth = width;
}

void QScreenShotWidget::SetChecked(bool checked, bool repaint)
{
    // The signal goes out before the member changes, so a directly connected slot still reads the
    // old value from IsChecked().
    if (checked != m_checked)
        emit toggled(checked);
    m_checked = checked;
    if (repaint)
        update();
}

void QScreenShotWidget::enterEvent(QEvent *event)
{
    m_hovered = true;
    update();
    QLabel::enterEvent(event);
}

void QScreenShotWidget::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QLabel::leaveEvent(event);
}

void QScreenShotWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_checked) {
        QLabel::mousePressEvent(event);
        return;
    }

    if (QWidget *owner = parentWidget()) {
        const auto siblings =
            owner->findChildren<QScreenShotWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QScreenShotWidget *other : siblings) {
            if (other->m_checked) {
                emit other->toggled(false);
                other->m_checked = false;
                other->update();
                // Stopping here relies on at most one sibling being checked.
                break;
            }
        }
    }
    emit toggled(true);
    m_checked = true;
    update();
}

void QScreenShotWidget::paintEvent(QPaintEvent *event)
{
    // The label paints first so that the frame lies on top of the picture.
    QLabel::paintEvent(event);
    if (!m_checked && !m_hovered)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_frameColor, m_frameWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect());
}

} // namespace ZRUI
