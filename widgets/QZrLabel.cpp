/*
 * Handles mouse presses and releases itself instead of passing them to QLabel, and sets its text
 * colour through the palette.
 */
#include "QZrLabel.h"

#include "PaletteUtils.h"

#include <QMouseEvent>

namespace ZRUI {

QZrLabel::QZrLabel(QWidget *parent)
    : QLabel(parent)
{
}

void QZrLabel::SetTextColor(const QColor &color)
{
    SetWindowTextColor(this, color);
}

QSize QZrLabel::sizeHint() const
{
    return size();
}

void QZrLabel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void QZrLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        emit clicked();
}

} // namespace ZRUI
