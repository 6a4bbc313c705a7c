#pragma once

#include <QColor>

#include <array>

// Colours of the painted buttons, indexed by button state (row) and colour
// role (column). Every entry is opaque black until set.
class ButtonColorTable
{
public:
    enum State {
        Normal = 0,
        Hover = 1,
        Pressed = 2, // the play button uses this row while checked
        Checked = 2,
        Disabled = 3,
    };
    enum Role {
        Border = 0,
        Fill = 1, // top of the gradient for the play button
        GradientTop = 1,
        GradientBottom = 2,
        Text = 5,
    };
    static constexpr int kStates = 4;
    static constexpr int kRoles = 8;

    ButtonColorTable();

    // Out-of-range indices read as an invalid colour and are ignored when set.
    QColor Color(int state, int role) const;
    void SetColor(int state, int role, const QColor &color);

    bool operator==(const ButtonColorTable &other) const { return m_colors == other.m_colors; }
    bool operator!=(const ButtonColorTable &other) const { return !(*this == other); }

private:
    static bool InRange(int state, int role);

    std::array<std::array<QColor, kRoles>, kStates> m_colors;
};

namespace ZRUI {
using ::ButtonColorTable;
}
