/*
 * Numbers grow from m_last, which End() leaves alone, so none recurs.
 */
#include "SessionCounter.h"

namespace ZRASR {

quint64 SessionCounter::Begin()
{
    m_current = ++m_last;
    return m_current;
}

} // namespace ZRASR
