/*
 * Tests a system-wide hot key against a running X server, with xdotool supplying the key presses
 * and signal spies recording the reports. Silence can't be waited for, so the tests that expect
 * none press a key that must be reported afterwards and wait for that. Nearly all the tests
 * register Ctrl+Alt+C, so each depends on the previous test's hot key object having released it on
 * destruction.
 */
#include "QGlobalHotKey.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

using ZRASR::QGlobalHotKey;

namespace {

// Handed to Register() and expected back as the argument of activated().
constexpr int kStopHotKeyId = 4387;

// Synthetic key presses through the XTEST extension.
void PressKeys(const QStringList &keys)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
    // Waiting here doesn't run the event loop, so the reports come out only inside the caller's
    // spy.wait(), which needs an emission after it starts. A failed check leaves this helper only;
    // the calling test carries on.
    QVERIFY2(xdotool.waitForFinished(10000), "xdotool did not finish");
    QCOMPARE(xdotool.exitCode(), 0);
}

} // namespace

class TestGlobalHotKey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyPressIsReported_data();
    void keyPressIsReported();
    void otherKeysAreNotReported();
    void unregisteredKeyIsSilent();
    void keyHeldByAnotherProgram();
    void unknownKeyIsRefused();
};

void TestGlobalHotKey::initTestCase()
{
    QVERIFY2(QX11Info::isPlatformX11(), "this test needs an X server");
}

void TestGlobalHotKey::keyPressIsReported_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("plain") << QStringList{QStringLiteral("ctrl+alt+c")};
    // NumLock on must not hide the key.
    QTest::newRow("num lock") << QStringList{QStringLiteral("Num_Lock"), QStringLiteral("ctrl+alt+c"),
                                             QStringLiteral("Num_Lock")};
}

void TestGlobalHotKey::keyPressIsReported()
{
    QFETCH(QStringList, keys);

    QGlobalHotKey hotKey;
    QVERIFY(hotKey.Register(kStopHotKeyId, Qt::ControlModifier | Qt::AltModifier, Qt::Key_C));
    QVERIFY(hotKey.IsRegistered());

    QSignalSpy spy(&hotKey, &QGlobalHotKey::activated);
    PressKeys(keys);
    QVERIFY(spy.wait(5000));
    // Exactly one: a press must not be reported once for each grabbed lock variant.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), kStopHotKeyId);
}

void TestGlobalHotKey::otherKeysAreNotReported()
{
    QGlobalHotKey hotKey;
    QVERIFY(hotKey.Register(kStopHotKeyId, Qt::ControlModifier | Qt::AltModifier, Qt::Key_C));
    QSignalSpy spy(&hotKey, &QGlobalHotKey::activated);

    // Each press misses by one part: no Alt, no Ctrl, then another letter.
    PressKeys({QStringLiteral("ctrl+c"), QStringLiteral("alt+c"), QStringLiteral("ctrl+alt+d")});
    // The real key afterwards proves the others have been seen and ignored.
    PressKeys({QStringLiteral("ctrl+alt+c")});
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
}

void TestGlobalHotKey::unregisteredKeyIsSilent()
{
    QGlobalHotKey hotKey;
    QVERIFY(hotKey.Register(kStopHotKeyId, Qt::ControlModifier | Qt::AltModifier, Qt::Key_C));
    hotKey.Unregister();
    QVERIFY(!hotKey.IsRegistered());

    // A second instance on another key tells when the presses have arrived.
    QGlobalHotKey probe;
    QVERIFY(probe.Register(1, Qt::ControlModifier | Qt::AltModifier, Qt::Key_D));
    QSignalSpy spy(&hotKey, &QGlobalHotKey::activated);
    QSignalSpy probeSpy(&probe, &QGlobalHotKey::activated);
    // C has to come before D, so that the probe's report shows C has already been handled.
    PressKeys({QStringLiteral("ctrl+alt+c"), QStringLiteral("ctrl+alt+d")});
    QVERIFY(probeSpy.wait(5000));
    QCOMPARE(spy.count(), 0);

    // The key is free again: it can be registered anew.
    QVERIFY(hotKey.Register(kStopHotKeyId, Qt::ControlModifier | Qt::AltModifier, Qt::Key_C));
}

void TestGlobalHotKey::keyHeldByAnotherProgram()
{
    // A second X client grabs the combination first.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even when it fails, so the error check is what counts.
    QVERIFY(other && !xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, 'c');
    QVERIFY(codes);
    const xcb_keycode_t code = codes[0];
    std::free(codes);
    xcb_key_symbols_free(symbols);
    // The checked request waits for the server's answer, so the grab is in place before Register()
    // tries. It covers only the exact Ctrl+Alt combination, leaving the lock variants free;
    // Register() may thus win some grabs and must give them back.
    xcb_generic_error_t *error = xcb_request_check(
        other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, code,
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    QVERIFY(!error);

    QGlobalHotKey hotKey;
    // Must be set before the call, and the test also fails if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "The global hot key is held by another program");
    QVERIFY(!hotKey.Register(kStopHotKeyId, Qt::ControlModifier | Qt::AltModifier, Qt::Key_C));
    QVERIFY(!hotKey.IsRegistered());

    // The server drops a client's grabs when its connection closes, but in its own time, hence the
    // retries below.
    xcb_disconnect(other);

    // Once the other program is gone the key can be had; the failed attempt
    // left none of its variants behind.
    QTRY_VERIFY(hotKey.Register(kStopHotKeyId, Qt::ControlModifier | Qt::AltModifier, Qt::Key_C));
    QSignalSpy spy(&hotKey, &QGlobalHotKey::activated);
    PressKeys({QStringLiteral("ctrl+alt+c")});
    QVERIFY(spy.wait(5000));
}

void TestGlobalHotKey::unknownKeyIsRefused()
{
    QGlobalHotKey hotKey;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be used as a global hot key"));
    QVERIFY(!hotKey.Register(kStopHotKeyId, Qt::ControlModifier, Qt::Key_Escape));
}

QTEST_MAIN(TestGlobalHotKey)
#include "tst_globalhotkey.moc"
