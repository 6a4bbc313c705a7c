#pragma once

#include "ButtonColorTable.h"

namespace ZRUI {

// The row of ButtonColorTable a painted button is drawn in, as the pointer
// and the enabled flag move it: normal, hover, pressed and disabled. The
// disabled state is left only through an enabled change. Each step answers
// whether the button must repaint.
class ButtonState
{
public:
    int Value() const { return m_state; }

    bool Enter(bool enabled) { return MoveTo(ButtonColorTable::Hover, enabled); }
    bool Leave(bool enabled) { return MoveTo(ButtonColorTable::Normal, enabled); }
    bool Press(bool enabled) { return MoveTo(ButtonColorTable::Pressed, enabled); }
    bool EnabledChanged(bool enabled)
    {
        m_state = enabled ? ButtonColorTable::Normal : ButtonColorTable::Disabled;
        return true;
    }

private:
    bool MoveTo(int state, bool enabled)
    {
        if (!enabled)
            return false;
        m_state = state;
        return true;
    }

    int m_state = ButtonColorTable::Normal;
};

} // namespace ZRUI
