/*
 * Switches a registered list of widgets on or off together, keeping the last setting for widgets
 * added later.
 */
#include "QZrTabWrapper.h"

QZrTabWrapper::QZrTabWrapper(QWidget *parent)
    : QWidget(parent)
{
}

void QZrTabWrapper::AddManaged(QWidget *widget)
{
    if (!widget)
        return;
    if (!m_enabled)
        widget->setEnabled(false);
    m_managed.emplace_back(widget);
}

void QZrTabWrapper::EnableManaged()
{
    // A widget deleted since it was registered reads as null through its QPointer.
    for (const auto &widget : m_managed) {
        if (widget)
            widget->setEnabled(true);
    }
    m_enabled = true;
}

void QZrTabWrapper::DisableManaged()
{
    for (const auto &widget : m_managed) {
        if (widget)
            widget->setEnabled(false);
    }
    m_enabled = false;
}
