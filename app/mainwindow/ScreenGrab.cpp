/*
 * Copies a screen's pixels from the X11 root window on a worker thread. Start reads what it needs
 * from the QScreen on the calling thread and hands plain values to GrabRoot, which opens its own
 * connection, checks the pixel layout and copies the reply row by row into a QImage.
 */
#include "ScreenGrab.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

std::future<QImage> ScreenGrab::Start(QScreen *screen)
{
    // The future returned here has no shared state, so a caller must check valid() before get().
    if (!screen || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    const qreal ratio = screen->devicePixelRatio();
    const QRect geometry = screen->geometry();
    // XCB counts native pixels: at a ratio of 1.5, a size of 1280x720 becomes 1920x1080.
    const QRect native(geometry.topLeft() * ratio, geometry.size() * ratio);
    const QByteArray display = qgetenv("DISPLAY");
    // The future's destructor waits for the grab to finish, so dropping it early blocks the
    // caller.
    return std::async(std::launch::async, [display, native] { return GrabRoot(display, native); });
}

QImage ScreenGrab::GrabRoot(const QByteArray &display, const QRect &rect)
{
    if (rect.isEmpty())
        return {};
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even on failure, and it still has to be released.
        xcb_disconnect(connection);
        return {};
    }

    QImage image;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    // Only the common layout is read here: 24 or 32 bits deep, 32 bits per
    // pixel, least significant byte first, as RGB32 stores it.
    int bitsPerPixel = 0;
    if (screens.rem > 0) {
        for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0;
             xcb_format_next(&formats)) {
            if (formats.data->depth == screens.data->root_depth)
                bitsPerPixel = formats.data->bits_per_pixel;
        }
    }
    if (screens.rem > 0 && bitsPerPixel == 32 && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST
        && (screens.data->root_depth == 24 || screens.data->root_depth == 32)) {
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screens.data->root, int16_t(rect.x()),
                          int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
            nullptr);
        const size_t rowBytes = size_t(rect.width()) * 4;
        // At 32 bits per pixel the rows carry no padding: a 1920x1080 area needs 7680 bytes a row,
        // 8294400 in all. A shorter reply leaves the image null.
        if (reply && size_t(xcb_get_image_data_length(reply)) >= rowBytes * size_t(rect.height())) {
            image = QImage(rect.size(), QImage::Format_RGB32);
            const uint8_t *data = xcb_get_image_data(reply);
            for (int y = 0; y < rect.height(); ++y)
                memcpy(image.scanLine(y), data + size_t(y) * rowBytes, rowBytes);
        }
        free(reply);
    }
    xcb_disconnect(connection);
    return image;
}
