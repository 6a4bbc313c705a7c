/*
 * Turns a key and its modifiers into an X11 grab on the root window and reports the matching
 * presses as a signal. Register translates the key to a key symbol and then a keycode, grabs it
 * once for each lock variant, and only then installs the native event filter. The filter compares
 * each key press with m_keycode and m_modifiers, the same two fields Ungrab needs to release the
 * grabs, so they must not change while a grab is held.
 */
#include "QGlobalHotKey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QX11Info>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <cstdlib>
#include <memory>

Q_LOGGING_CATEGORY(lcHotKey, "parlane.hotkey")

namespace ZRASR {

namespace {

// NumLock and CapsLock must not stop the key from working, so each variant
// is grabbed as well. NumLock is Mod2 on every common keyboard map.
constexpr std::uint16_t kLockVariants[] = {
    0,
    XCB_MOD_MASK_LOCK,
    XCB_MOD_MASK_2,
    XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2,
};
constexpr std::uint16_t kIgnoredModifiers = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
// Shift, Lock, Control and Mod1 to Mod5; the pointer-button bits above them
// do not count.
constexpr std::uint16_t kModifierBits = 0xff;

// Alt is taken to be Mod1 and Meta to be Mod4. Other Qt flags, such as the keypad one, are
// dropped.
std::uint16_t X11Modifiers(Qt::KeyboardModifiers modifiers)
{
    std::uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// The flag is shared by all reasons, so after the first warning a different reason is not logged
// either.
void ReportUnavailableOnce(const char *why)
{
    static std::atomic_bool reported{false};
    if (!reported.exchange(true))
        qCWarning(lcHotKey, "The global hot key is not available: %s", why);
}

} // namespace

// Letters give the lower-case symbol, since Latin-1 key symbols equal their character codes: Key_A
// becomes 0x61.
std::uint32_t KeySymOf(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<std::uint32_t>(key - Qt::Key_A) + 'a';
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<std::uint32_t>(key - Qt::Key_0) + '0';
    return 0;
}

QGlobalHotKey::QGlobalHotKey(QObject *parent)
    : QObject(parent)
{
}

QGlobalHotKey::~QGlobalHotKey()
{
    Unregister();
}

bool QGlobalHotKey::Register(int id, Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    // The old grab must go before m_keycode and m_modifiers are overwritten, or Ungrab could not
    // name it. A failed registration therefore also leaves the earlier key released.
    Unregister();

    if (!QX11Info::isPlatformX11() || !QX11Info::connection()) {
        ReportUnavailableOnce("there is no X11 display");
        return false;
    }
    const std::uint32_t keysym = KeySymOf(key);
    if (keysym == 0) {
        qCWarning(lcHotKey, "Key 0x%x cannot be used as a global hot key", key);
        return false;
    }

    xcb_connection_t *connection = QX11Info::connection();
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(connection), &xcb_key_symbols_free);
    // The list is allocated with malloc and ends with XCB_NO_SYMBOL, so a first entry of that
    // value means an empty list. Only the first keycode is grabbed.
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> keycodes(
        symbols ? xcb_key_symbols_get_keycode(symbols.get(), keysym) : nullptr, &std::free);
    if (!keycodes || *keycodes == XCB_NO_SYMBOL) {
        ReportUnavailableOnce("the key is not on the keyboard map");
        return false;
    }

    m_keycode = *keycodes;
    m_modifiers = X11Modifiers(modifiers);
    const xcb_window_t root = QX11Info::appRootWindow();

    bool grabbed = true;
    for (const std::uint16_t lock : kLockVariants) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            connection, 1, root, m_modifiers | lock, m_keycode,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The check waits for the server's answer, so a refusal is known here and not later as an
        // event.
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            std::free(error);
            grabbed = false;
        }
    }
    if (!grabbed) {
        // Another program holds the combination: release our own variants.
        Ungrab();
        qCWarning(lcHotKey, "The global hot key is held by another program");
        return false;
    }

    m_id = id;
    m_registered = true;
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    return true;
}

void QGlobalHotKey::Unregister()
{
    if (m_filterInstalled) {
        // The application object may already be gone when this runs from the destructor.
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        m_filterInstalled = false;
    }
    if (m_registered)
        Ungrab();
    m_registered = false;
}

void QGlobalHotKey::Ungrab()
{
    xcb_connection_t *connection = QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
    if (!connection || m_keycode == 0)
        return;
    const xcb_window_t root = QX11Info::appRootWindow();
    for (const std::uint16_t lock : kLockVariants)
        xcb_ungrab_key(connection, m_keycode, root, m_modifiers | lock);
    // Ungrab requests are only buffered; without the flush the key could stay held until something
    // else is sent.
    xcb_flush(connection);
}

bool QGlobalHotKey::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (!m_registered || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const auto *press = static_cast<const xcb_key_press_event_t *>(message);
    // Ctrl+Alt is 4 + 8 = 12. With NumLock on, the state is 28, and removing the lock bits gives
    // 12 again, so the press matches.
    if (press->detail != m_keycode || (press->state & kModifierBits & ~kIgnoredModifiers) != m_modifiers)
        return false;
    emit activated(m_id);
    return true;
}

} // namespace ZRASR
