/*
 * Drives the login window with a real web view against one local server that plays ticket service,
 * login service and page host. Showing the window requests a ticket and replaces the content, then
 * loads the login page or shows a failure text; the outcome reaches the owner through the signals
 * login and close. The tests cover this path, the polling that goes on behind it, and use of the
 * window without showing it. Content is rebuilt at each showing, so the helpers look widgets up
 * anew instead of keeping pointers.
 */
#include "QZrLoginWindow.h"

#include "FakeHttpServer.h"
#include "LoginHistory.h"
#include "QZrIconButton.h"
#include "QZrWebEngineView.h"
#include "TestSettings.h"
#include "WebEngineTestMain.h"
#include "WidgetKit.h"

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using ZRUI::QZrLoginWindow;

namespace {

const QString kTicketPath = QStringLiteral("/login/acc/rp");
const QString kPollPath = QStringLiteral("/login/acc/poll");
const QString kAutoLoginPath = QStringLiteral("/login/acc/co/cq");
const QString kPagePath = QStringLiteral("/pages/login.html");
const QString kPageTitle = QStringLiteral("账号登录");

// An empty cookie adds no header, so by default an answer sets none.
FakeHttpResponse Answer(const QByteArray &body, int status = 200, const QByteArray &cookie = QByteArray())
{
    FakeHttpResponse response;
    response.status = status;
    response.body = body;
    if (!cookie.isEmpty())
        response.headers.append({"Set-Cookie", cookie});
    return response;
}

const QByteArray kPositivePoll = R"({"login":true,"RAVO-PC":"tok","userid":"u1","username":"王五"})";

} // namespace

class TestLoginWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void showsLoginPage();
    void failedTicketShowsLoadFailure();
    void eachShowingBuildsFreshPage();
    void loginEmitsLoginAndOwnerMayDeleteAtOnce();
    void loginFailureEmitsClose();
    void closeButtonStopsPolling();
    void closedWindowStillCompletesScheduledPoll();
    void forwardsToItsManager();
    void webViewMadeAtFirstShowing();

private:
    // A stored login of 赵六 that the service accepts (cookie sid=6).
    void SeedAutoLogin();
    // Null when the current content has no web view, as before the first showing or after a failed
    // ticket.
    QZrWebEngineView *CurrentWebView(QZrLoginWindow &window) const;
    ZRUI::QZrIconButton *CurrentCloseButton(QZrLoginWindow &window) const;
    // Null when the current content shows no failure text.
    QLabel *FailureLabel(QZrLoginWindow &window) const;

    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<FakeHttpServer> m_server;
};

void TestLoginWindow::init()
{
    QFile::remove(LoginHistory::DefaultFilePath());
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->listen());
    m_server->setJson(kTicketPath, R"({"pc":"pc-1","pci":"pci-1"})");
    // By default no poll succeeds, so a shown window stays on its page unless a test sets another
    // answer.
    m_server->setJson(kPollPath, R"({"login":false})");
    FakeHttpResponse page;
    // The title is Chinese text sent as UTF-8 bytes; the charset makes the engine decode it
    // correctly for the comparison with view->title().
    page.contentType = "text/html; charset=utf-8";
    page.body = "<html><head><title>" + kPageTitle.toUtf8() + "</title></head><body>login</body></html>";
    m_server->setResponse(kPagePath, page);

    // One address serves for all three settings; the paths keep the requests apart.
    const QString base = m_server->url(QString()).toString();
    m_settings = std::make_unique<TestSettings>();
    m_settings->set(QStringLiteral("account/service_url"), base);
    m_settings->set(QStringLiteral("account/login_url"), base);
    m_settings->set(QStringLiteral("account/page_url"), base + QStringLiteral("/pages"));
    m_settings->set(QStringLiteral("account/keyfrom"), QStringLiteral("pc.test"));
    m_settings->set(QStringLiteral("account/poll_interval_ms"), 100);
    m_settings->set(QStringLiteral("account/poll_limit"), 100);
}

void TestLoginWindow::cleanup()
{
    m_settings.reset();
    m_server.reset();
}

QZrWebEngineView *TestLoginWindow::CurrentWebView(QZrLoginWindow &window) const
{
    QWidget *content = window.GetCentralWidget();
    return content ? content->findChild<QZrWebEngineView *>() : nullptr;
}

ZRUI::QZrIconButton *TestLoginWindow::CurrentCloseButton(QZrLoginWindow &window) const
{
    QWidget *content = window.GetCentralWidget();
    return content ? content->findChild<ZRUI::QZrIconButton *>() : nullptr;
}

// The text label of the current content (the close icon is a label too).
QLabel *TestLoginWindow::FailureLabel(QZrLoginWindow &window) const
{
    QWidget *content = window.GetCentralWidget();
    if (!content)
        return nullptr;
    for (QLabel *label : content->findChildren<QLabel *>()) {
        // The close button derives from QLabel, so findChildren returns it as well and it has to
        // be skipped.
        if (!qobject_cast<ZRUI::QZrIconButton *>(label))
            return label;
    }
    return nullptr;
}

void TestLoginWindow::showsLoginPage()
{
    QZrLoginWindow window;
    window.show();
    QCOMPARE(window.size(), QSize(390, 416));

    // The generous limit covers the start of the web engine as well as the ticket request that
    // comes before the page.
    QTRY_VERIFY_WITH_TIMEOUT(!m_server->requestsTo(kPagePath).isEmpty(), 15000);
    const FakeHttpRequest request = m_server->requestsTo(kPagePath).first();
    QCOMPARE(request.query.queryItemValue(QStringLiteral("pci")), QStringLiteral("pci-1"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("app")), QStringLiteral("client"));

    QZrWebEngineView *view = CurrentWebView(window);
    QVERIFY(view);
    // The view is 60 pixels narrower and 30 lower than the window of 390 x 416.
    QCOMPARE(view->size(), QSize(330, 386));
    // The title is set only once the engine has parsed the page, which is later than the request
    // seen above.
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), kPageTitle, 15000);
    QVERIFY(view->isVisible());
    QVERIFY(CurrentCloseButton(window));
    QCOMPARE(CurrentCloseButton(window)->size(), QSize(20, 20));

    // White to the very edge: the login window draws no shadow.
    const QImage image = window.grab().toImage();
    QCOMPARE(image.pixelColor(1, 1), QColor(Qt::white));
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() / 2), QColor(Qt::white));

    // The page fills the window edge to edge, whatever its state did.
    QCOMPARE(window.layout()->contentsMargins(), QMargins());
    window.showMinimized();
    window.showNormal();
    QCOMPARE(window.layout()->contentsMargins(), QMargins());
}

void TestLoginWindow::failedTicketShowsLoadFailure()
{
    m_server->setJson(kTicketPath, "gone", 404);
    QZrLoginWindow window;
    // The class declares a signal named close, which hides QWidget::close. Emitting it does not
    // close the window.
    QSignalSpy closed(&window, &QZrLoginWindow::close);
    window.show();

    QLabel *label = nullptr;
    // The assignment sits inside the condition because the label is created only after the ticket
    // fails; each retry searches the current content again.
    QTRY_VERIFY_WITH_TIMEOUT((label = FailureLabel(window)) != nullptr, 10000);
    QCOMPARE(label->text(), QStringLiteral("加载失败，请稍后再试！"));
    QCOMPARE(label->font().pixelSize(), 18);
    QVERIFY(label->isVisible());
    QVERIFY(!CurrentWebView(window));
    QVERIFY(CurrentCloseButton(window));
    // The failure text stays until the user closes the window.
    QCOMPARE(closed.size(), 0);
}

void TestLoginWindow::eachShowingBuildsFreshPage()
{
    QZrLoginWindow window;
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo(kPagePath).size(), 1, 15000);
    // QPointer turns null when its widget is deleted, which is how the checks below see the old
    // content go.
    const QPointer<QWidget> firstContent = window.GetCentralWidget();
    const QPointer<QZrWebEngineView> firstView = CurrentWebView(window);
    QVERIFY(firstView);

    window.hide();
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo(kTicketPath).size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo(kPagePath).size(), 2, 15000);
    QVERIFY(CurrentWebView(window));
    // Holds whether or not the old view is already gone: a cleared pointer differs from the new
    // view too.
    QVERIFY(CurrentWebView(window) != firstView);
    // The replaced content does not linger behind the new one.
    QTRY_VERIFY_WITH_TIMEOUT(firstContent.isNull(), 5000);
    QVERIFY(firstView.isNull());
}

void TestLoginWindow::loginEmitsLoginAndOwnerMayDeleteAtOnce()
{
    m_server->setResponse(kPollPath, Answer(kPositivePoll, 200, "sid=42; Path=/"));
    // Allocated on the heap because the slot below deletes it; the pointer turning null is also
    // what ends the wait.
    QPointer<QZrLoginWindow> window = new QZrLoginWindow;
    bool loggedIn = false;
    QString account;
    int logins = 0;
    connect(window.data(), &QZrLoginWindow::login, this, [&] {
        ++logins;
        // The state is copied first, since the window is gone after the delete.
        loggedIn = window->IsLoggedIn();
        account = window->GetAccountName();
        // Deletes the sender from within its own signal, so the window must not touch its members
        // after emitting login.
        delete window.data();
    });
    window->show();

    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 15000);
    QCOMPARE(logins, 1);
    QVERIFY(loggedIn);
    QCOMPARE(account, QStringLiteral("王五"));
}

void TestLoginWindow::loginFailureEmitsClose()
{
    // A ticket without a pci fails the login with a message. That ends in the close signal, unlike
    // the 404 ticket, which leaves a failure text on show.
    m_server->setJson(kTicketPath, R"({"pc":"only"})");
    QZrLoginWindow window;
    QSignalSpy closed(&window, &QZrLoginWindow::close);
    QSignalSpy login(&window, &QZrLoginWindow::login);
    window.show();
    QVERIFY(closed.wait(10000));
    QCOMPARE(login.size(), 0);
    // The window leaves hiding to its owner.
    QVERIFY(window.isVisible());
}

void TestLoginWindow::closeButtonStopsPolling()
{
    m_settings->set(QStringLiteral("account/poll_interval_ms"), 300);
    QZrLoginWindow window;
    QSignalSpy closed(&window, &QZrLoginWindow::close);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(CurrentWebView(window) && !m_server->requestsTo(kPagePath).isEmpty(), 15000);
    ZRUI::QZrIconButton *button = CurrentCloseButton(window);
    QVERIFY(button);

    // Polls may have gone out while the page loaded (a slow machine); after
    // the close at most the one already scheduled follows.
    const int pollsBefore = m_server->requestsTo(kPollPath).size();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(closed.wait(5000));
    // Four intervals of 300 ms, so a chain that went on after the click would exceed the one extra
    // poll allowed.
    QTest::qWait(1200);
    QVERIFY(m_server->requestsTo(kPollPath).size() <= pollsBefore + 1);
    QCOMPARE(closed.size(), 1);
}

void TestLoginWindow::closedWindowStillCompletesScheduledPoll()
{
    // Long enough for the page to load first, also in the sanitizer build.
    m_settings->set(QStringLiteral("account/poll_interval_ms"), 5000);
    m_server->setResponse(kPollPath, Answer(kPositivePoll, 200, "sid=42; Path=/"));
    QZrLoginWindow window;
    QSignalSpy closed(&window, &QZrLoginWindow::close);
    QSignalSpy login(&window, &QZrLoginWindow::login);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(CurrentWebView(window), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_server->requestsTo(kPagePath).isEmpty(), 15000);
    // Makes sure the first poll is still pending; had it gone out already, the test would not
    // cover a poll completed after closing.
    QVERIFY(m_server->requestsTo(kPollPath).isEmpty());
    window.OnClickClose();

    // Three times the poll interval, leaving ample room for the scheduled poll and its answer.
    QVERIFY(login.wait(15000));
    // The one signal comes from OnClickClose; the successful login adds no second one.
    QCOMPARE(closed.size(), 1);
    QVERIFY(window.IsLoggedIn());
}

void TestLoginWindow::SeedAutoLogin()
{
    LoginRecord record;
    record.Set(QStringLiteral("赵六"), QString(), true, QStringLiteral("u6"), QStringLiteral("tok-6"), 0, QString(),
               QString(), false);
    LoginHistory history;
    QVERIFY(history.Add(record));
    m_server->setResponse(kAutoLoginPath, Answer(R"({"login":true})", 200, "sid=6; Path=/"));
}

void TestLoginWindow::forwardsToItsManager()
{
    // Comes before AutoLogin because the entry it stores supplies the token for the request.
    SeedAutoLogin();

    QZrLoginWindow window;
    QSignalSpy login(&window, &QZrLoginWindow::login);
    window.AutoLogin();
    QVERIFY(login.wait(10000));
    QVERIFY(window.IsLoggedIn());
    QCOMPARE(window.GetAccountName(), QStringLiteral("赵六"));
    QCOMPARE(window.GetCookieQuery(), QStringLiteral("sid=6"));
    // No page was asked for: the window was never shown.
    QVERIFY(m_server->requestsTo(kTicketPath).isEmpty());

    window.Logout();
    // Checked without waiting, since the session is dropped inside the call and does not depend on
    // the server's reply.
    QVERIFY(!window.IsLoggedIn());
    QCOMPARE(window.GetCookieQuery(), QString());
}

// A window kept only for an automatic sign-in never starts the web engine.
void TestLoginWindow::webViewMadeAtFirstShowing()
{
    SeedAutoLogin();

    QZrLoginWindow window;
    QVERIFY(!window.findChild<QZrWebEngineView *>());
    QSignalSpy login(&window, &QZrLoginWindow::login);
    window.AutoLogin();
    QVERIFY(login.wait(10000));
    QVERIFY(!window.findChild<QZrWebEngineView *>());
    // Before the first showing the window already has content with a close button, but neither
    // page nor failure text.
    QVERIFY(!FailureLabel(window));
    QVERIFY(CurrentCloseButton(window));

    window.show();
    // The view exists as soon as show() returns, before the ticket has been answered.
    QVERIFY(CurrentWebView(window));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo(kPagePath).size(), 1, 15000);
    // Checked again after the page request, as the content must not be swapped for a failure text
    // once the ticket is in.
    QVERIFY(CurrentWebView(window));
}

PARLANE_WEBENGINE_TEST_MAIN(TestLoginWindow)

#include "tst_loginwindow.moc"
