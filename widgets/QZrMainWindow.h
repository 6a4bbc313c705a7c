#pragma once

#include "QResizeHelper.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

class QBoxLayout;
class QHoverEvent;
class QMouseEvent;
class QPainter;

namespace ZRUI {

// Base of every top-level window: frameless and translucent, with a drawn
// 16-pixel shadow around a white content area that holds one central widget.
// Dragging the content moves the window; a resizable window also resizes
// from its edges and maximizes on a double click.
class QZrMainWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMargin = 16;

    // Edge mask bits of EdgeAt().
    enum Edge {
        EdgeNone = 0,
        EdgeLeft = 1,
        EdgeTop = 2,
        EdgeRight = 4,
        EdgeBottom = 16,
        EdgeMove = 32,
    };

    explicit QZrMainWindow(QWidget *parent = nullptr, bool nativeFrame = false, bool resizable = false);
    ~QZrMainWindow() override;

    void SetCentralWidget(QWidget *widget);
    QWidget *GetCentralWidget() const;
    void SetContentSize(const QSize &size);
    void LoadStyleSheet(const QString &name);

    int EdgeAt(const QPoint &globalPos) const;
    static Qt::CursorShape CursorForEdge(int mask);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class QResizeHelper;

    void SetEdgeCursor(int mask);
    void PaintShadow(QPainter &painter);
    void PaintBackground(QPainter &painter);
    bool HandlePress(QMouseEvent *event);
    bool HandleMove(QMouseEvent *event);
    bool HandleLeave(QEvent *event);
    bool HandleHover(QHoverEvent *event);

    QResizeHelper m_resizeHelper;
    const bool m_nativeFrame;
    const bool m_resizable;
    bool m_dragging = false;
    QPoint m_pressPos;
    int m_pressMask = 0;
    QRect m_pressGeometry;
    QBoxLayout *m_layout = nullptr;
};

} // namespace ZRUI
