/*
 * Keeps five ints that start at zero and checks the index on reads and writes before touching the
 * array.
 */
#include "ButtonMetrics.h"

ButtonMetrics::ButtonMetrics()
{
    m_values.fill(0);
}

QVariant ButtonMetrics::Value(int index) const
{
    if (index < 0 || index >= kCount)
        return QVariant();
    return QVariant(m_values[index]);
}

void ButtonMetrics::SetValue(int index, int value)
{
    if (index >= 0 && index < kCount)
        m_values[index] = value;
}
