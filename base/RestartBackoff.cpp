/*
 * Hands out the stored delay, then advances it for the following call.
 */
#include "RestartBackoff.h"

#include <algorithm>

namespace ZRASR {

RestartBackoff::RestartBackoff(int maximumDelay)
    : m_maximumDelay(std::max(0, maximumDelay))
{
}

int RestartBackoff::NextDelay()
{
    const int delay = std::min(m_nextDelay, m_maximumDelay);
    // Comparing with half the ceiling keeps the doubling from overflowing: with 30000, 16000
    // exceeds 15000 and becomes 30000.
    if (m_nextDelay == 0)
        m_nextDelay = kFirstDelay;
    else if (m_nextDelay < m_maximumDelay)
        m_nextDelay = m_nextDelay > m_maximumDelay / 2 ? m_maximumDelay : m_nextDelay * 2;
    return delay;
}

void RestartBackoff::Reset()
{
    m_nextDelay = 0;
}

void RestartBackoff::SetMaximumDelay(int milliseconds)
{
    m_maximumDelay = std::max(0, milliseconds);
}

} // namespace ZRASR
