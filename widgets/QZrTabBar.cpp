/*
 * Lays out tab buttons in a row and paints the baseline and the underline behind them. A press on
 * an unchecked tab, or SelectTab, makes that tab emit toggled, which OnSelectTab passes on as
 * tabChanged. The checked flags live in the tabs themselves; the bar looks them up through Tabs
 * and GetCheckedTab when it needs them.
 */
#include "QZrTabBar.h"

#include "QZrTabButton.h"

#include <QBoxLayout>
#include <QPainter>

namespace ZRUI {

QZrTabBar::QZrTabBar(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabRow = new QHBoxLayout;
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(0);
    m_tabRow->addStretch(0);

    layout->addLayout(m_tabRow);
    layout->addStretch(0);
}

int QZrTabBar::AddTab(const QString &title)
{
    auto *tab = new QZrTabButton(this);
    tab->setFont(font());
    tab->setText(title);
    tab->SetColors(m_textColors[0], m_textColors[1], m_textColors[2], m_textColors[3]);
    tab->adjustSize();
    connect(tab, &QZrTabButton::toggled, this, &QZrTabBar::OnSelectTab);

    // Tabs and spacings alternate before the trailing stretch.
    if (m_tabRow->count() > 1)
        m_tabRow->insertSpacing(m_tabRow->count() - 1, m_tabSpacing);
    m_tabRow->insertWidget(m_tabRow->count() - 1, tab);

    // With n tabs the row holds n tabs, n - 1 spacings and the stretch, 2n items: after the third
    // tab, 6 / 2 - 1 = 2.
    const int index = m_tabRow->count() / 2 - 1;
    tab->SetIndex(index);
    return index;
}

QList<QZrTabButton *> QZrTabBar::Tabs() const
{
    QList<QZrTabButton *> tabs;
    for (int i = 0; i < m_tabRow->count(); ++i) {
        // Spacings and the stretch have no widget, and qobject_cast passes that null through, so
        // only tabs are kept.
        if (auto *tab = qobject_cast<QZrTabButton *>(m_tabRow->itemAt(i)->widget()))
            tabs.append(tab);
    }
    return tabs;
}

// Emits tabChanged only if the tab was unchecked; an index that matches no tab clears the checked
// one without a signal. The signal comes before the new flag is set, so slots should use its
// index, not GetCheckedTab.
void QZrTabBar::SelectTab(int index)
{
    const auto tabs = Tabs();
    for (QZrTabButton *tab : tabs) {
        if (tab->GetIndex() == index) {
            if (!tab->IsChecked())
                tab->SetChecked(true, true);
        } else if (tab->IsChecked()) {
            tab->SetChecked(false, true);
        }
    }
}

void QZrTabBar::SetTextColors(const QColor &first, const QColor &second, const QColor &third,
                              const QColor &fourth)
{
    m_textColors = { first, second, third, fourth };
}

void QZrTabBar::SetLineColors(const QColor &baseline, const QColor &underline)
{
    m_baselineColor = baseline;
    m_underlineColor = underline;
}

void QZrTabBar::SetLineWidths(float baseline, float underline)
{
    m_baselineWidth = baseline;
    m_underlineWidth = underline;
}

QZrTabButton *QZrTabBar::GetCheckedTab() const
{
    const auto tabs = Tabs();
    for (QZrTabButton *tab : tabs) {
        if (tab->IsChecked())
            return tab;
    }
    return nullptr;
}

void QZrTabBar::OnSelectTab(int idx)
{
    // The tab that asked becomes checked right after this returns, so the
    // underline is drawn on the next paint, not now.
    update();
    emit tabChanged(idx);
}

void QZrTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect();
    painter.fillRect(area, palette().brush(QPalette::Window));

    const qreal bottom = area.bottom();
    const qreal baseY = bottom - m_baselineWidth / 2.0;
    painter.setPen(QPen(m_baselineColor, m_baselineWidth));
    painter.drawLine(QPointF(area.left(), baseY), QPointF(area.right(), baseY));

    if (const QZrTabButton *tab = GetCheckedTab()) {
        const QRect g = tab->geometry();
        // Both lines share their lower edge. In a bar 40 high, bottom is 39: the baseline of width
        // 2 centres on 38, the underline of width 3 on 37.5, and both reach down to 39.
        const qreal underY = bottom - m_underlineWidth / 2.0;
        painter.setPen(QPen(m_underlineColor, m_underlineWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(g.left(), underY), QPointF(g.right(), underY));
    }
}

} // namespace ZRUI
