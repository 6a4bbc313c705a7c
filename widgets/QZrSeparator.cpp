/*
 * Paints its full rectangle in the WindowText palette colour, read afresh at each paint.
 */
#include "QZrSeparator.h"

#include <QPainter>

namespace ZRUI {

QZrSeparator::QZrSeparator(QWidget *parent)
    : QWidget(parent)
{
}

void QZrSeparator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::WindowText));
}

} // namespace ZRUI
