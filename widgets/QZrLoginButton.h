#pragma once

#include "QZrLabel.h"

namespace ZRUI {

// The round avatar of the title bar: the picture is masked to a circle with
// the window colour, and a thin ring appears while the pointer is over it.
class QZrLoginButton : public QZrLabel
{
public:
    explicit QZrLoginButton(QWidget *parent = nullptr);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_ringColor = QColor(210, 10, 10, 31);
    int m_ringWidth = 2;
    bool m_hovered = false;
};

} // namespace ZRUI
