#pragma once

#include "QMainFrameWindow.h"

// The main window with the session flag in the test's hand, so that the
// services can be seen with and without a running session.
class ServicesWindow : public ZRASR::QMainFrameWindow
{
public:
    void SetRunning(bool on) { running = on; }
};
