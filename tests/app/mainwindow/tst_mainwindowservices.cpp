/*
 * Runs the main window's services against a fake HTTP server: the update check, the automatic
 * login, the login window, the account pop-up and the pages given to the browser. Before each
 * test, init() starts the server, points the settings at it and stores one user who may sign in
 * automatically; the test then builds a window, which reads this when its delayed start runs.
 * SignIn() takes that path to its end for the tests that need a signed-in user. What the window
 * does is read back from the server's request list, from the addresses caught by BrowserCatcher
 * and from the avatar's tool tip.
 */
#include "WebEngineTestMain.h"
#include "MessageBoxCloser.h"
#include "FakeHttpServer.h"
#include "LoginHistory.h"
#include "LoginRecord.h"
#include "QUpdate.h"
#include "QZrIconButton.h"
#include "QZrLoginButton.h"
#include "QZrLoginInfoWnd.h"
#include "QZrLoginWindow.h"
#include "ServicesWindow.h"
#include "TestSettings.h"
#include "WidgetKit.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using ZRASR::QMainFrameWindow;

namespace {

// The server answers by path, and the tests count requests by path, so these must equal the paths
// the application asks for.
const QString kManifestPath = QStringLiteral("/apps/update_res/zrASRupdate/zrASRupdate.xml");
const QString kTicketPath = QStringLiteral("/login/acc/rp");
const QString kAutoLoginPath = QStringLiteral("/login/acc/co/cq");
const QString kLogoutPath = QStringLiteral("/login/acc/se/reset");

// A user name that would break a query it were put into as it is.
const QString kUserName = QStringLiteral("王 五&x=1#");
// Given out by the automatic login. The value must come back with the logout request and must not
// appear in the feedback address.
const QByteArray kSessionCookie = "sid=secret42";

// The manifest names the running version: nothing to download.
const QByteArray kManifest =
    "<?xml version=\"1.0\"?><update><app><info><curversion>1.4.0.0</curversion>"
    "<url>http://127.0.0.1:1/setup.bin</url></info></app></update>";

// Takes the addresses the window gives to the system's browser.
class BrowserCatcher : public QObject
{
    Q_OBJECT

public:
    // URL handlers belong to the whole process and are kept by scheme, so the destructor must
    // remove the same three again. Qt calls the handler by its name, "open", which therefore has
    // to stay a slot.
    BrowserCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
    }
    ~BrowserCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    // Addresses in the order they were opened; an empty list means that nothing was sent to the
    // browser.
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

// Emits the list's signal itself, so neither the item's place nor the mouse matters. The text must
// match exactly one item, and the pop-up must not be null. On a failed check only this helper
// returns.
void ClickPopupItem(ZRUI::QZrLoginInfoWnd *popup, const QString &text)
{
    auto *list = popup->findChild<QListWidget *>();
    QVERIFY(list);
    const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    emit list->itemClicked(items.first());
}

} // namespace

// The delayed start, the login windows and the pages in the browser, against
// one fake server for the update manifest and the account service.
class TestMainWindowServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void delayedStartOrder();
    void updaterStopClosesWindow();
    void noAutomaticLoginWhileLoginWindowShown();
    void helpPage_data();
    void helpPage();
    void feedbackPageCarriesNoCookies();
    void logoutSendsRequestAndStopsSession();

private:
    // A window signed in through the delayed start's automatic login.
    void SignIn();

    // Lives for the whole run, unlike the three below, which are made anew for each test. It
    // collects the texts of message boxes, and cleanup() expects none.
    std::unique_ptr<MessageBoxCloser> m_boxes;
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<FakeHttpServer> m_server;
    std::unique_ptr<ServicesWindow> m_window;
};

void TestMainWindowServices::initTestCase()
{
    ZRUI::InitWidgetKit();
    m_boxes = std::make_unique<MessageBoxCloser>();
}

// The order matters: the server must listen before its address is known, and the settings must
// hold that address before a test builds its window. The window is left to the tests, so that they
// can still change a reply or a setting.
void TestMainWindowServices::init()
{
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->listen());
    FakeHttpResponse manifest;
    manifest.contentType = "text/xml";
    manifest.body = kManifest;
    m_server->setResponse(kManifestPath, manifest);
    FakeHttpResponse autoLogin;
    autoLogin.body = R"({"login":true})";
    autoLogin.headers.append({"Set-Cookie", kSessionCookie + "; Path=/"});
    m_server->setResponse(kAutoLoginPath, autoLogin);
    m_server->setJson(kLogoutPath, "{}");

    const QString base = m_server->url(QString()).toString();
    m_settings = std::make_unique<TestSettings>();
    m_settings->set(QStringLiteral("update/server"), base);
    m_settings->set(QStringLiteral("update/allow_loopback_http"), true);
    m_settings->set(QStringLiteral("account/service_url"), base);
    m_settings->set(QStringLiteral("account/login_url"), base);
    m_settings->set(QStringLiteral("account/page_url"), base + QStringLiteral("/pages"));
    m_settings->set(QStringLiteral("account/keyfrom"), QStringLiteral("pc.test"));
    m_settings->set(QStringLiteral("pages/help_server"), QStringLiteral("https://help.test.example/"));
    m_settings->set(QStringLiteral("pages/feedback_url"),
                    QStringLiteral("https://feedback.test.example/page/?"));
    m_settings->set(QStringLiteral("pages/platform"), QStringLiteral("pc win"));

    // The newest user of the history signs in automatically.
    QFile::remove(LoginHistory::DefaultFilePath());
    // With the file removed, this is the one record in the history and so the newest, whatever the
    // test before left behind. Its token, "tok-5", is what delayedStartOrder() looks for in the
    // request header.
    LoginRecord record;
    record.Set(kUserName, QString(), true, QStringLiteral("u5"), QStringLiteral("tok-5"), 0, QString(),
               QString(), false);
    LoginHistory history;
    QVERIFY(history.Add(record));
}

// The window goes first, so that it does not outlive the settings and the server it works with.
// The last check makes a test fail if the window put up a message box at some point.
void TestMainWindowServices::cleanup()
{
    m_window.reset();
    m_settings.reset();
    m_server.reset();
    QVERIFY(m_boxes->texts().isEmpty());
}

void TestMainWindowServices::SignIn()
{
    m_window = std::make_unique<ServicesWindow>();
    // The login window does not exist until the delayed start has run, so the pointer is tested
    // first on each try.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->LoginWindow() && m_window->LoginWindow()->IsLoggedIn(), 10000);
    // The login window tells the main window once its signal comes through.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->findChild<ZRUI::QZrLoginButton *>()->toolTip(),
                              QStringLiteral("注销登录"), 5000);
}

void TestMainWindowServices::delayedStartOrder()
{
    m_window = std::make_unique<ServicesWindow>();
    // Moved off the origin, so that a login window placed without regard to the main window's
    // position would fail the check below.
    m_window->move(100, 80);
    // Nothing before the delay: the window is up first.
    QVERIFY(!m_window->Updater());
    QVERIFY(!m_window->LoginWindow());
    QVERIFY(m_server->requests().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo(kManifestPath).size(), 1, 5000);
    QVERIFY(m_window->Updater());
    ZRUI::QZrLoginWindow *login = m_window->LoginWindow();
    QVERIFY(login);
    QVERIFY(!login->isVisible());
    QCOMPARE(login->parentWidget(), m_window.get());
    // The login window is centred over the main one. For example, with sizes 800x600 and 400x300
    // the difference is 400x300 and the offset (200, 150), which puts it at (300, 230) when the
    // main window is at (100, 80).
    const QSize difference = m_window->size() - login->size();
    QCOMPARE(login->pos(), m_window->pos() + QPoint(difference.width() / 2, difference.height() / 2));

    // The automatic login with the newest record's token; no web login.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo(kAutoLoginPath).size(), 1, 5000);
    QCOMPARE(m_server->requestsTo(kAutoLoginPath).first().header("RAVO-PC"), QByteArray("tok-5"));
    QVERIFY(m_server->requestsTo(kTicketPath).isEmpty());

    // Signed in, the window is kept hidden and the avatar says so.
    auto *avatar = m_window->findChild<ZRUI::QZrLoginButton *>();
    // The server has seen the request, but its reply still has to travel back, so the tool tip is
    // polled.
    QTRY_COMPARE_WITH_TIMEOUT(avatar->toolTip(), QStringLiteral("注销登录"), 5000);
    // The same object as before the login: signing in keeps the window and does not replace it.
    QCOMPARE(m_window->LoginWindow(), login);
    QVERIFY(login->IsLoggedIn());
    QVERIFY(!login->isVisible());
    // One update check for the whole run.
    QTest::qWait(300);
    QCOMPARE(m_server->requestsTo(kManifestPath).size(), 1);
}

// Emits the updater's stop signal by hand in place of a real update. The window must be gone when
// the emit returns, since nothing here runs the event loop before the check.
void TestMainWindowServices::updaterStopClosesWindow()
{
    m_window = std::make_unique<ServicesWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->Updater(), 5000);
    emit m_window->Updater()->stop();
    QVERIFY(!m_window->isVisible());
}

void TestMainWindowServices::noAutomaticLoginWhileLoginWindowShown()
{
    // The ticket request fails: the window shows its load-failure text and
    // no login page.
    m_server->setJson(kTicketPath, "{}", 404);
    m_window = std::make_unique<ServicesWindow>();
    auto *overlay = m_window->findChild<QWidget *>(QStringLiteral("dimmingOverlay"));
    QVERIFY(overlay);

    // The user asks to sign in before the delayed start.
    m_window->OnClickLogin();
    // A guarded pointer, because closing the window deletes it; it turns null then, which the end
    // of the test waits for.
    const QPointer<ZRUI::QZrLoginWindow> login = m_window->LoginWindow();
    QVERIFY(login);
    QVERIFY(login->isVisible());
    QVERIFY(!overlay->isHidden());

    // The manifest request proves that the delayed start has run. Without it, the missing
    // automatic login below could just mean that its time had not come.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo(kManifestPath).size(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo(kTicketPath).size(), 1, 5000);
    QCOMPARE(m_window->LoginWindow(), login.data());
    // An absence cannot be waited for, so a wrong login request gets 300 ms to show up.
    QTest::qWait(300);
    QVERIFY(m_server->requestsTo(kAutoLoginPath).isEmpty());

    // Closing it takes the window and the overlay away; the next use gets
    // a new one.
    login->OnClickClose();
    QTRY_VERIFY_WITH_TIMEOUT(login.isNull(), 5000);
    QVERIFY(!m_window->LoginWindow());
    QVERIFY(overlay->isHidden());
}

// The first two rows differ by the trailing slash and expect the same address: joining the parts
// must not give "//sw". The empty row expects no address at all.
void TestMainWindowServices::helpPage_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("opened");
    QTest::newRow("host") << QStringLiteral("https://help.test.example")
                          << QStringLiteral("https://help.test.example/sw/m/1670515");
    QTest::newRow("trailing slash") << QStringLiteral("https://help.test.example/")
                                    << QStringLiteral("https://help.test.example/sw/m/1670515");
    // Only a web address goes to the browser.
    QTest::newRow("empty") << QString() << QString();
}

void TestMainWindowServices::helpPage()
{
    QFETCH(QString, setting);
    QFETCH(QString, opened);
    // Overrides the address from init(), and has to come before the window is built.
    m_settings->set(QStringLiteral("pages/help_server"), setting);
    m_window = std::make_unique<ServicesWindow>();
    BrowserCatcher browser;

    ZRUI::QZrIconButton *help = nullptr;
    // The button has no name to look it up by here, so its tool tip picks it out.
    for (ZRUI::QZrIconButton *button : m_window->findChildren<ZRUI::QZrIconButton *>()) {
        if (button->toolTip() == QStringLiteral("帮助"))
            help = button;
    }
    QVERIFY(help);
    emit help->clicked();

    // The handler is called within the click, so the list can be read without waiting.
    if (opened.isEmpty()) {
        QVERIFY(browser.urls.isEmpty());
    } else {
        QCOMPARE(browser.urls.size(), 1);
        QCOMPARE(browser.urls.first().toString(QUrl::FullyEncoded), opened);
    }
}

void TestMainWindowServices::feedbackPageCarriesNoCookies()
{
    SignIn();
    BrowserCatcher browser;

    // The avatar of a signed-in user opens the account pop-up under it.
    emit m_window->findChild<ZRUI::QZrLoginButton *>()->clicked();
    ZRUI::QZrLoginInfoWnd *popup = m_window->AccountPopup();
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    auto *avatar = m_window->findChild<ZRUI::QZrLoginButton *>();
    // The expected place is 30 pixels below the avatar's top left corner, in screen coordinates.
    // The avatar's position is taken as relative to the main window.
    QCOMPARE(popup->pos(), m_window->mapToGlobal(avatar->pos()) + QPoint(0, 30));
    QVERIFY(!m_window->LoginWindow()->isVisible());

    ClickPopupItem(popup, QStringLiteral("联系我们"));
    QTRY_COMPARE_WITH_TIMEOUT(browser.urls.size(), 1, 5000);
    const QUrl url = browser.urls.first();
    const QByteArray encoded = url.toEncoded();
    // Compared in encoded form, where mistakes show. In the user name the space becomes %20, "&"
    // %26, "=" %3D and "#" %23; left as they are, "&" would begin a new parameter and "#" would
    // cut off the rest as the fragment. The real fragment follows after the last parameter.
    QCOMPARE(encoded,
             QByteArray("https://feedback.test.example/page/?contact=true&platform=pc%20win"
                        "&username=%E7%8E%8B%20%E4%BA%94%26x%3D1%23&version=1.4.0.0#/feedback"));
    QVERIFY(!encoded.contains("secret42"));
    QVERIFY(!encoded.contains("sid"));
    // Each value comes back whole.
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), kUserName);
    QCOMPARE(query.queryItemValue(QStringLiteral("platform"), QUrl::FullyDecoded),
             QStringLiteral("pc win"));
    QCOMPARE(url.fragment(), QStringLiteral("/feedback"));
    // Still signed in.
    QVERIFY(m_window->LoginWindow()->IsLoggedIn());
}

// Logging out has to do three things: end the running session, send the request with the session's
// cookie, and drop the login window. The 500 ms delay keeps the reply open while the window is
// being deleted.
void TestMainWindowServices::logoutSendsRequestAndStopsSession()
{
    // The service answers slowly: the request must survive the login
    // window meanwhile.
    FakeHttpResponse slow;
    slow.body = "{}";
    slow.delayMs = 500;
    m_server->setResponse(kLogoutPath, slow);
    SignIn();
    const QPointer<ZRUI::QZrLoginWindow> login = m_window->LoginWindow();
    // Only a running session can show that the logout stops it.
    m_window->SetRunning(true);
    QSignalSpy stopped(m_window.get(), &QMainFrameWindow::stop);

    emit m_window->findChild<ZRUI::QZrLoginButton *>()->clicked();
    ClickPopupItem(m_window->AccountPopup(), QStringLiteral("注销"));

    QTRY_VERIFY_WITH_TIMEOUT(!m_window->IsRunning(), 5000);
    QCOMPARE(stopped.size(), 1);
    // The main window lets go of the login window at once, while the object itself may live a
    // little longer; hence the separate wait for the guarded pointer below.
    QVERIFY(!m_window->LoginWindow());
    QCOMPARE(m_window->findChild<ZRUI::QZrLoginButton *>()->toolTip(), QStringLiteral("登录"));
    QTRY_VERIFY_WITH_TIMEOUT(login.isNull(), 5000);

    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo(kLogoutPath).size(), 1, 5000);
    QVERIFY(m_server->requestsTo(kLogoutPath).first().header("cookie").contains(kSessionCookie));

    // The next sign-in starts over with a new window, and the stored user no
    // longer signs in by itself.
    m_window->OnClickLogin();
    QVERIFY(m_window->LoginWindow());
    QVERIFY(m_window->LoginWindow() != login.data());
    QVERIFY(!m_window->LoginWindow()->IsLoggedIn());
    // A second history object loads the records afresh, so the cleared mark must have been stored
    // and not just changed in memory.
    LoginHistory history;
    history.Load();
    LoginRecord newest;
    QVERIFY(history.GetNewest(newest));
    QVERIFY(!newest.autoLogin);
}

PARLANE_WEBENGINE_TEST_MAIN(TestMainWindowServices)

#include "tst_mainwindowservices.moc"
