#pragma once

#include "ButtonColorTable.h"
#include "ButtonMetrics.h"
#include "ButtonState.h"

#include <QWidget>

class QLabel;

namespace ZRUI {

// A flat rounded button with a centred text. It reports a click as soon as
// the left button goes down and stays drawn pressed until the pointer leaves.
class QZrPushButton : public QWidget
{
    Q_OBJECT

public:
    explicit QZrPushButton(QWidget *parent = nullptr);

    void SetColors(const ButtonColorTable &colors);
    void SetText(const QString &text);
    void SetFont(const QFont &font);

    const ButtonColorTable &Colors() const { return m_colors; }
    const ButtonMetrics &Metrics() const { return m_metrics; }

signals:
    void clicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    ButtonMetrics m_metrics;
    ButtonColorTable m_colors;
    QLabel *m_textLabel = nullptr;
    ButtonState m_state;
};

} // namespace ZRUI
