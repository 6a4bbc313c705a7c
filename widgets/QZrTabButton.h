#pragma once

#include <QColor>
#include <QLabel>

#include <array>

namespace ZRUI {

// One text tab of a QZrTabBar. The first colour is its text colour at rest,
// the second while hovered or checked; the other two are kept for callers.
class QZrTabButton : public QLabel
{
    Q_OBJECT

public:
    explicit QZrTabButton(QWidget *parent = nullptr);

    void SetColors(const QColor &first, const QColor &second, const QColor &third,
                   const QColor &fourth);
    void SetChecked(bool checked, bool recolour);
    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }
    bool IsChecked() const { return m_checked; }
    void SetTextColor(const QColor &color);

signals:
    void toggled(int index);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_checked = false;
    int m_index = 0;
    std::array<QColor, 4> m_colors;
};

} // namespace ZRUI
