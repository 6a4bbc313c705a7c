#pragma once

#include "QToastWindow.h"

#include <QLabel>
#include <QStringList>

// The texts of the toasts shown over a window that are still alive.
inline QStringList ToastTexts(const QWidget *window)
{
    QStringList texts;
    for (const ZRASR::QToastWindow *toast : window->findChildren<ZRASR::QToastWindow *>()) {
        if (const QLabel *label = toast->findChild<QLabel *>())
            texts << label->text();
    }
    return texts;
}
