/*
 * A label that acts as a tab: it recolours itself on hover and check, and emits toggled to
 * announce that it is being checked. The signal precedes the flag on both paths, so slots run
 * while IsChecked is still false.
 */
#include "QZrTabButton.h"

#include "PaletteUtils.h"

#include <QMouseEvent>

namespace ZRUI {

QZrTabButton::QZrTabButton(QWidget *parent)
    : QLabel(parent)
{
}

// Applies the rest colour even to a checked tab, so call it before checking.
void QZrTabButton::SetColors(const QColor &first, const QColor &second, const QColor &third,
                             const QColor &fourth)
{
    m_colors = { first, second, third, fourth };
    SetTextColor(m_colors[0]);
}

void QZrTabButton::SetChecked(bool checked, bool recolour)
{
    if (checked && !m_checked)
        emit toggled(m_index);
    m_checked = checked;
    if (recolour)
        SetTextColor(m_checked ? m_colors[1] : m_colors[0]);
}

void QZrTabButton::SetTextColor(const QColor &color)
{
    SetWindowTextColor(this, color);
}

void QZrTabButton::enterEvent(QEvent *event)
{
    if (!m_checked)
        SetTextColor(m_colors[1]);
    QLabel::enterEvent(event);
}

void QZrTabButton::leaveEvent(QEvent *event)
{
    if (!m_checked)
        SetTextColor(m_colors[0]);
    QLabel::leaveEvent(event);
}

void QZrTabButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || m_checked)
        return;

    // SetChecked leaves siblings alone, so a press clears the checked one here; with at most one
    // checked, the loop can stop.
    if (QWidget *bar = parentWidget()) {
        const auto siblings = bar->findChildren<QZrTabButton *>(QString(), Qt::FindDirectChildrenOnly);
        for (QZrTabButton *tab : siblings) {
            if (tab->m_checked) {
                tab->m_checked = false;
                tab->SetTextColor(tab->m_colors[0]);
                break;
            }
        }
    }
    emit toggled(m_index);
    m_checked = true;
    SetTextColor(m_colors[1]);
}

} // namespace ZRUI
