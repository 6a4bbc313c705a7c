#pragma once

#include <QLabel>

namespace ZRUI {

// A label that reports a left click (press and release inside it). It keeps
// every press to itself, so a label never starts a window drag.
class QZrLabel : public QLabel
{
    Q_OBJECT

public:
    explicit QZrLabel(QWidget *parent = nullptr);

    void SetTextColor(const QColor &color);

    // Layouts keep whatever size the label was given.
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace ZRUI
