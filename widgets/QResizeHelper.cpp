/*
 * Routes the mouse and hover events of a window to its handlers before the window sees them. A
 * handler that returns true consumes the event; false lets it go on to the window. Nothing is
 * routed while the window is minimized.
 */
#include "QResizeHelper.h"

#include "QZrMainWindow.h"

#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>

namespace ZRUI {

QResizeHelper::QResizeHelper(QZrMainWindow *window)
    : m_window(window)
{
}

QResizeHelper::~QResizeHelper() = default;

bool QResizeHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (m_window && !m_window->isMinimized()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            return m_window->HandlePress(static_cast<QMouseEvent *>(event));
        case QEvent::MouseButtonRelease:
            // Clearing the drag flag is enough; the press mask may stay because HandleMove tests
            // the flag first.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                m_window->m_dragging = false;
            return false;
        case QEvent::MouseMove:
            return m_window->HandleMove(static_cast<QMouseEvent *>(event));
        case QEvent::Leave:
            return m_window->HandleLeave(event);
        case QEvent::HoverMove:
            return m_window->HandleHover(static_cast<QHoverEvent *>(event));
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ZRUI
