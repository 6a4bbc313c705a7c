/*
 * Recolours a widget's text through its palette, skipping the write when nothing would change.
 */
#include "PaletteUtils.h"

#include <QPalette>
#include <QWidget>

namespace ZRUI {

bool SetWindowTextColor(QWidget *widget, const QColor &color)
{
    if (!widget)
        return false;
    const QBrush brush(color);
    QPalette pal = widget->palette();
    // WA_SetPalette must be set too: equal brushes may merely be inherited and would then follow
    // the parent's palette.
    if (pal.brush(QPalette::Active, QPalette::WindowText) == brush
        && pal.brush(QPalette::Inactive, QPalette::WindowText) == brush
        && pal.brush(QPalette::Disabled, QPalette::WindowText) == brush
        && widget->testAttribute(Qt::WA_SetPalette))
        return false;
    pal.setBrush(QPalette::All, QPalette::WindowText, brush);
    widget->setPalette(pal);
    return true;
}

} // namespace ZRUI
