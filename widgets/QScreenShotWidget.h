#pragma once

#include <QColor>
#include <QLabel>

namespace ZRUI {

// A screen thumbnail (the label's pixmap) that can be checked like a radio
// button among its siblings; framed while checked or hovered.
class QScreenShotWidget : public QLabel
{
    Q_OBJECT

public:
    explicit QScreenShotWidget(QWidget *parent = nullptr);

    void SetFrame(const QColor &color, int width);
    void SetChecked(bool checked, bool repaint);
    bool IsChecked() const { return m_checked; }

signals:
    void toggled(bool checked);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_checked = false;
    QColor m_frameColor = QColor(252, 64, 65);
    int m_frameWidth = 3;
    bool m_hovered = false;
};

} // namespace ZRUI
