#pragma once

#include <QColor>
#include <QWidget>

#include <array>

class QHBoxLayout;

namespace ZRUI {

class QZrTabButton;

// A row of text tabs over a thin baseline; the checked tab is underlined.
class QZrTabBar : public QWidget
{
    Q_OBJECT

public:
    explicit QZrTabBar(QWidget *parent = nullptr);

    // Returns the new tab's index.
    int AddTab(const QString &title);
    void SelectTab(int index);
    // Reach only the tabs added afterwards.
    void SetTextColors(const QColor &first, const QColor &second, const QColor &third,
                       const QColor &fourth);
    void SetLineColors(const QColor &baseline, const QColor &underline);
    void SetLineWidths(float baseline, float underline);
    QZrTabButton *GetCheckedTab() const;
    QList<QZrTabButton *> Tabs() const;

public slots:
    void OnSelectTab(int idx);

signals:
    void tabChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_tabRow = nullptr;
    std::array<QColor, 4> m_textColors;
    QColor m_baselineColor = QColor(46, 48, 51, 26);
    QColor m_underlineColor = QColor(216, 62, 63, 255);
    float m_baselineWidth = 2.0f;
    float m_underlineWidth = 3.0f;
    int m_tabSpacing = 40;
};

} // namespace ZRUI
