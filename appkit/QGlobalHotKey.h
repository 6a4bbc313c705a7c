#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

namespace ZRASR {

// A system-wide key combination that reaches this program whichever window
// has the focus. On X11 the key is grabbed on the root window (together with
// its NumLock and CapsLock variants) and the presses are picked out of the
// native event stream. Where there is no X11 display (offscreen, Wayland)
// registration fails and the program simply works without the key.
class QGlobalHotKey : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit QGlobalHotKey(QObject *parent = nullptr);
    ~QGlobalHotKey() override;

    // Grabs modifiers + key and reports its presses as activated(id). A key
    // already held by another program, or no X11 display, gives false. A
    // second registration releases the first.
    bool Register(int id, Qt::KeyboardModifiers modifiers, Qt::Key key);
    void Unregister();
    bool IsRegistered() const { return m_registered; }
    int Id() const { return m_id; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    void activated(int id);

private:
    void Ungrab();

    int m_id = 0;
    bool m_registered = false;
    bool m_filterInstalled = false;
    std::uint8_t m_keycode = 0;
    std::uint16_t m_modifiers = 0;
};

// The X11 key symbol of a Qt letter or digit key, or 0.
std::uint32_t KeySymOf(Qt::Key key);

} // namespace ZRASR
