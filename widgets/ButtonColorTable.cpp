/*
 * Holds the button colours in a fixed 4 by 8 grid; reads and writes both go through one bounds
 * check, so a bad index never reaches the array.
 */
#include "ButtonColorTable.h"

ButtonColorTable::ButtonColorTable()
{
    for (auto &row : m_colors)
        row.fill(QColor(Qt::black));
}

bool ButtonColorTable::InRange(int state, int role)
{
    return state >= 0 && state < kStates && role >= 0 && role < kRoles;
}

QColor ButtonColorTable::Color(int state, int role) const
{
    return InRange(state, role) ? m_colors[state][role] : QColor();
}

void ButtonColorTable::SetColor(int state, int role, const QColor &color)
{
    if (InRange(state, role))
        m_colors[state][role] = color;
}
