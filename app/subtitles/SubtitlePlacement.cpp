/*
 * Computes a window rectangle purely from its arguments, with no widget or screen access.
 */
#include "SubtitlePlacement.h"

#include "QSubTitleWindow.h"

namespace ZRASR {

QRect SubtitlePlacement(int mode, int position, const QRect &screenGeometry,
                        const QRect &availableGeometry, const QSize &windowSize)
{
    if (mode == QSubTitleWindow::ST_FullScreen)
        return screenGeometry;

    int y = 0;
    switch (position) {
    case QSubTitleWindow::ST_Top:
        y = availableGeometry.top();
        break;
    case QSubTitleWindow::ST_Middle:
        // Half the spare height goes above the window: top 40, height 1000 and a 200-pixel window
        // give 40 + 400 = 440.
        y = availableGeometry.top() + (availableGeometry.height() - windowSize.height()) / 2;
        break;
    default:
        // QRect::bottom() is the last row inside the rectangle.
        y = availableGeometry.bottom() - windowSize.height();
        break;
    }
    return QRect(QPoint(availableGeometry.left(), y), windowSize);
}

} // namespace ZRASR
