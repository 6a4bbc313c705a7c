#pragma once

#include <QObject>

namespace ZRUI {

class QZrMainWindow;

// Event filter installed on a frameless window itself: moves the window when
// its content is dragged and resizes it from its edges.
class QResizeHelper : public QObject
{
public:
    explicit QResizeHelper(QZrMainWindow *window);
    ~QResizeHelper() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QZrMainWindow *m_window;
};

} // namespace ZRUI
