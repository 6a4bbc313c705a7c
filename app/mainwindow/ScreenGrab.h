#pragma once

#include <QImage>
#include <QRect>

#include <future>

class QScreen;

// Grabs the picture of a screen on a worker thread, through an X server
// connection of its own, so that the GUI thread builds the window meanwhile:
// reading a whole screen from the X server is slow. Only on X11; elsewhere,
// and when anything fails, the result is a null image and the caller grabs on
// its own thread instead (QScreen::grabWindow).
class ScreenGrab
{
public:
    // The screen's full geometry (the same area as QScreen::grabWindow(0)).
    static std::future<QImage> Start(QScreen *screen);

    // The area `rect` (native pixels) of the root window of display
    // `display` (empty: $DISPLAY), as RGB32. Any thread.
    static QImage GrabRoot(const QByteArray &display, const QRect &rect);
};
