#pragma once

#include "ButtonColorTable.h"
#include "ButtonMetrics.h"
#include "ButtonState.h"

#include <QPixmap>
#include <QWidget>

#include <array>

class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace ZRUI {

// The start/stop toggle: a rounded gradient button with an icon above a
// text. Every left press flips its checked flag and reports a click; while
// checked it is drawn in the checked colours with the checked icon.
class QZrPlayButton : public QWidget
{
    Q_OBJECT

public:
    explicit QZrPlayButton(QWidget *parent = nullptr);

    void SetIcons(const QPixmap &normal, const QPixmap &hover, const QPixmap &checked,
                  const QPixmap &disabled);
    void SetIconSpacing(int value);
    void SetText(const QString &text);
    void SetFont(const QFont &font);
    void SetChecked(bool checked);
    bool IsChecked() const { return m_checked; }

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
    int DrawnState() const;
    void ApplyStateTo(int drawnState);

    std::array<QPixmap, ButtonColorTable::kStates> m_pixmaps;
    ButtonColorTable m_colors;
    ButtonMetrics m_metrics;
    QSpacerItem *m_spacer = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QVBoxLayout *m_layout = nullptr;
    bool m_checked = false;
    ButtonState m_state;
};

} // namespace ZRUI
