#pragma once

#include <QRect>
#include <QSize>

namespace ZRASR {

// Where a subtitle window goes on its screen.
//
// Full screen (mode 1): the screen's whole geometry. Overlay strip (mode 0):
// the window keeps its own size and sits on the left edge of the available
// geometry, at its top (position 0), centred vertically (1) or on its
// bottom (2).
QRect SubtitlePlacement(int mode, int position, const QRect &screenGeometry,
                        const QRect &availableGeometry, const QSize &windowSize);

} // namespace ZRASR
