/*
 * Clicks the start button of a real main window and checks what follows for a signed-out and for a
 * signed-in user. For each test, init() brings up local HTTP and WebSocket servers and points the
 * settings at them, and only then does the test call OpenWindow(). That order matters, because the
 * window's delayed start attempts an automatic login with the account record and server reply it
 * finds by then. cleanup() takes everything down in reverse order.
 */
#include "SessionTestWindow.h"

#include "FakeHttpServer.h"
#include "FakeWebSocketServer.h"
#include "LoginHistory.h"
#include "LoginRecord.h"
#include "QZrLoginWindow.h"
#include "QZrPlayButton.h"
#include "TestSettings.h"
#include "WidgetKit.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kAutoLoginPath = QStringLiteral("/login/acc/co/cq");

// The search is recursive, so labels nested deeper in the widget count too. Callers test with
// contains(), so the order of the texts does not matter.
QStringList LabelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

} // namespace

// The start button and the account: a session starts only for a signed-in
// user. The login window shows a web page, so this runs on a real X server.
class TestSessionLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startWhileSignedOutOpensLoginWindow();
    void closingTheLoginWindowRemovesIt();
    void startWhileSignedInStartsAndStops();

private:
    void OpenWindow();

    QTemporaryDir m_home;
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<FakeHttpServer> m_account;
    std::unique_ptr<FakeWebSocketServer> m_asr;
    std::unique_ptr<WarningBoxWatcher> m_boxes;
    // Declared last, so it is also destroyed first if the members ever go down without cleanup().
    std::unique_ptr<SessionTestWindow> m_window;
};

void TestSessionLogin::initTestCase()
{
    QVERIFY(m_home.isValid());
    // On Linux, Qt's standard data and config locations follow these two variables, so files kept
    // there land in the temporary directory. They have to be set before anything looks those
    // locations up.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    QVERIFY(QDir::setCurrent(m_home.path()));
    ZRUI::InitWidgetKit();
}

void TestSessionLogin::init()
{
    // Otherwise a record added by another test could sign a user in here.
    QFile::remove(LoginHistory::DefaultFilePath());
    m_account = std::make_unique<FakeHttpServer>();
    // Listening comes before the url() calls below, so the settings point at a running server.
    QVERIFY(m_account->listen());
    m_asr = std::make_unique<FakeWebSocketServer>();
    QVERIFY(m_asr->listen());

    // Every request of the program stays on this machine; the login page
    // itself cannot be had, so the login window says so.
    const QString account = m_account->url(QString()).toString();
    m_settings = std::make_unique<TestSettings>();
    m_settings->set(QStringLiteral("account/service_url"), account);
    m_settings->set(QStringLiteral("account/login_url"), account);
    m_settings->set(QStringLiteral("account/page_url"), account);
    m_settings->set(QStringLiteral("engines/zr_endpoint"), m_asr->url(QStringLiteral("/zr")).toString() + QLatin1Char('?'));
    m_settings->set(QStringLiteral("engines/pq_endpoint"), m_asr->url(QStringLiteral("/pq")).toString() + QLatin1Char('?'));
    m_settings->set(QStringLiteral("translate/url_template"), account + QStringLiteral("/translate_a?keyfrom=%1&client=%2&i=%3&from=%4&to=%5&salt=%6&sign=%7&id=%8"));
    m_settings->set(QStringLiteral("usage/server"), account);
    m_settings->set(QStringLiteral("update/server"), QString());

    m_boxes = std::make_unique<WarningBoxWatcher>();
}

// Called by the tests rather than by init(), so that a test can first store a login record and
// script the server's reply.
void TestSessionLogin::OpenWindow()
{
    m_window = std::make_unique<SessionTestWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestSessionLogin::cleanup()
{
    // The window goes first, while the settings and servers it was opened with still exist.
    m_window.reset();
    m_boxes.reset();
    m_settings.reset();
    m_asr.reset();
    m_account.reset();
}

void TestSessionLogin::startWhileSignedOutOpensLoginWindow()
{
    OpenWindow();
    QSignalSpy starts(m_window.get(), &ZRASR::QMainFrameWindow::start);
    ZRUI::QZrPlayButton *play = m_window->PlayButton();

    QTest::mouseClick(play, Qt::LeftButton);

    ZRUI::QZrLoginWindow *login = m_window->LoginWindow();
    QVERIFY(login);
    QVERIFY(login->isVisible());
    QVERIFY(m_window->DimmingOverlay()->isVisible());
    // The login window must sit centred over the main window. With sizes of 1000x700 and 400x500
    // the difference is 600x200, so the expected offset is (300, 100).
    const QSize difference = m_window->size() - login->size();
    QCOMPARE(login->pos(), m_window->pos() + QPoint(difference.width() / 2, difference.height() / 2));

    QVERIFY(!m_window->IsRunning());
    QVERIFY(!play->IsChecked());
    QVERIFY(play->isEnabled());
    QVERIFY(LabelTexts(play).contains(QStringLiteral("开始同传")));
    QCOMPARE(starts.count(), 0);
    QVERIFY(m_window->ToastTexts().isEmpty());
    QVERIFY(m_window->EngineObject() == nullptr);
    // A connection would arrive through the event loop, so give it time to show up before checking
    // that there is none.
    QTest::qWait(100);
    QVERIFY(m_asr->connectionUrls().isEmpty());

    // Pressed again, the same window comes back.
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(m_window->LoginWindow(), login);
    QVERIFY(!m_window->IsRunning());
}

void TestSessionLogin::closingTheLoginWindowRemovesIt()
{
    OpenWindow();
    // The delayed start makes a login window for its automatic login; on a
    // slow machine it would otherwise come after the close below.
    QTRY_VERIFY(m_window->LoginWindow());
    QTest::mouseClick(m_window->PlayButton(), Qt::LeftButton);
    // QPointer turns null when the window is destroyed, which is what the check after closing
    // relies on; a plain pointer would be left dangling.
    QPointer<ZRUI::QZrLoginWindow> login = m_window->LoginWindow();
    QVERIFY(login);

    login->OnClickClose();
    QTRY_VERIFY(!login);
    QVERIFY(!m_window->LoginWindow());
    QVERIFY(m_window->DimmingOverlay()->isHidden());
}

void TestSessionLogin::startWhileSignedInStartsAndStops()
{
    LoginRecord record;
    record.Set(QStringLiteral("张三"), QString(), true, QStringLiteral("u1"), QStringLiteral("token-1"), 0, QString(),
               QString(), false);
    QVERIFY(LoginHistory().Add(record));
    FakeHttpResponse answer;
    answer.body = R"({"login":true})";
    answer.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("s=1; Path=/")));
    m_account->setResponse(kAutoLoginPath, answer);

    // The delayed start signs the stored user in.
    OpenWindow();
    // The macro evaluates this repeatedly, so the null check must stay on the left: the login
    // window may not exist yet in the first rounds.
    QTRY_VERIFY(m_window->LoginWindow() && m_window->LoginWindow()->IsLoggedIn());
    ZRUI::QZrLoginWindow *login = m_window->LoginWindow();
    QVERIFY(login->isHidden());

    // The spy has to exist before the click, or a quick connection could go uncounted. The running
    // state is checked right after the click, the connection only by waiting up to five seconds.
    QSignalSpy connected(m_asr.get(), &FakeWebSocketServer::clientConnected);
    ZRUI::QZrPlayButton *play = m_window->PlayButton();
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(m_window->IsRunning());
    QVERIFY(play->IsChecked());
    QVERIFY(LabelTexts(play).contains(QStringLiteral("停止同传")));
    QVERIFY(login->isHidden());
    QVERIFY(connected.wait(5000));

    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(!m_window->IsRunning());
    QVERIFY(!play->IsChecked());
    QVERIFY(LabelTexts(play).contains(QStringLiteral("开始同传")));
}

QTEST_MAIN(TestSessionLogin)
#include "tst_sessionlogin.moc"
