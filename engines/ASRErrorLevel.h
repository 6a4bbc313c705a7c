#pragma once

#include <QMetaType>

// How serious a recognition failure is for the receiver of an engine's
// error() signal.
enum ASRErrorLevel : int {
    EL_Info = 0,    // information only; ignored by the main window
    EL_Fatal = 1,   // the session cannot go on; shown to the user
    EL_Restart = 2, // the session is broken but may work again; restarted silently
};

Q_DECLARE_METATYPE(ASRErrorLevel)
