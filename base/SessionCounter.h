#pragma once

#include <QtGlobal>

namespace ZRASR {

// Numbers the sessions of a window. Signals of a recognizer reach the window
// through queued connections, so a result, an error or a session-start
// notice posted by an engine that has since been stopped or replaced can
// still arrive; each connection carries the number of the session it was
// made for and the window drops whatever no longer belongs to the current
// one.
class SessionCounter
{
public:
    // Begins a new session and returns its number (never 0). Every earlier
    // number stops being current.
    quint64 Begin();

    // After this no number is current until the next Begin().
    void End() { m_current = 0; }

    quint64 Current() const { return m_current; }
    bool IsCurrent(quint64 number) const { return number != 0 && number == m_current; }

private:
    quint64 m_last = 0;
    quint64 m_current = 0;
};

} // namespace ZRASR
