#pragma once

class QColor;
class QWidget;

namespace ZRUI {

// Gives the widget a solid WindowText brush of the colour in every colour
// group. Returns false, touching nothing, when it already has exactly that.
bool SetWindowTextColor(QWidget *widget, const QColor &color);

} // namespace ZRUI
