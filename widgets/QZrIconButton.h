#pragma once

#include <QLabel>
#include <QPixmap>

namespace ZRUI {

// A picture button: shows its hover picture under the pointer, its pressed
// picture once pressed, and reports a release inside it as a click.
class QZrIconButton : public QLabel
{
    Q_OBJECT

public:
    explicit QZrIconButton(QWidget *parent = nullptr);

    // The disabled picture is kept for callers; the button never shows it.
    void SetIcons(const QPixmap &normal, const QPixmap &hover, const QPixmap &pressed,
                  const QPixmap &disabled);

signals:
    void clicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap m_normal;
    QPixmap m_hover;
    QPixmap m_pressed;
    QPixmap m_disabled;
};

} // namespace ZRUI
