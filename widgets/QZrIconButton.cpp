/*
 * Swaps the label's pixmap as the pointer enters, leaves and presses, and emits clicked() on
 * release. While disabled, pointer events neither change the picture nor emit anything.
 */
#include "QZrIconButton.h"

#include <QMouseEvent>

namespace ZRUI {

QZrIconButton::QZrIconButton(QWidget *parent)
    : QLabel(parent)
{
    setScaledContents(true);
}

void QZrIconButton::SetIcons(const QPixmap &normal, const QPixmap &hover, const QPixmap &pressed,
                             const QPixmap &disabled)
{
    m_normal = normal;
    m_hover = hover;
    m_pressed = pressed;
    m_disabled = disabled;
    setPixmap(m_normal);
}

void QZrIconButton::enterEvent(QEvent *event)
{
    if (isEnabled())
        setPixmap(m_hover);
    QLabel::enterEvent(event);
}

void QZrIconButton::leaveEvent(QEvent *event)
{
    if (isEnabled())
        setPixmap(m_normal);
    QLabel::leaveEvent(event);
}

void QZrIconButton::mousePressEvent(QMouseEvent *event)
{
    if (isEnabled())
        setPixmap(m_pressed);
    event->accept();
}

void QZrIconButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The release leaves the pressed picture in place until another event or SetIcons replaces it.
    // Dragging off before the release cancels the click.
    if (isEnabled() && rect().contains(event->pos()))
        emit clicked();
    event->accept();
}

} // namespace ZRUI
