/*
 * Drives a web view against a local HTTP server and checks which links reach the desktop's URL
 * opener when a page asks for a new window. A recording object is registered as the handler for a
 * list of schemes, so a link that leaves the view ends up in a list instead of starting a program.
 * Each test loads a page first, then causes a window request with or without a hovered link, and
 * compares the list with what it expects. The server and the recorder are shared by the tests and
 * emptied before each one.
 */
#include "FakeHttpServer.h"
#include "QZrWebEngineView.h"
#include "WebEngineTestMain.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>

namespace {

// Stands in for the system's browser: records what would have been opened.
class BrowserStub : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void Open(const QUrl &url) { opened.append(url); }
};

// Counts the pages' requests for a new window.
class CountingView : public QZrWebEngineView
{
public:
    int windowRequests = 0;

protected:
    QWebEngineView *createWindow(QWebEnginePage::WebWindowType type) override
    {
        // Counting and the base class's work happen in one call on the GUI thread, so a test whose
        // wait loop sees 1 can check at once what was opened.
        ++windowRequests;
        return QZrWebEngineView::createWindow(type);
    }
};

// Includes schemes that must be refused, so that such a link, if let through, is recorded and
// fails the test instead of starting a program.
const QStringList kSchemes = { "http", "https", "file", "mailto", "ftp", "parlane-custom", "javascript" };

} // namespace

class TestQZrWebEngineView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void hoveredLinkOpensInBrowser();
    void newWindowWithoutHoveredLinkOpensNothing();
    void onlyWebLinksLeave_data();
    void onlyWebLinksLeave();

private:
    bool LoadPage(CountingView &view, const QString &path);

    FakeHttpServer m_server;
    BrowserStub m_browser;
};

void TestQZrWebEngineView::initTestCase()
{
    // The handler is called by slot name at run time: Open must stay a slot that takes a QUrl, or
    // nothing is recorded.
    for (const QString &scheme : kSchemes)
        QDesktopServices::setUrlHandler(scheme, &m_browser, "Open");
    QWebEngineProfile::defaultProfile()->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    QWebEngineProfile::defaultProfile()->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

    QVERIFY(m_server.listen());
    // With no body margin the link covers x 0 to 399 and y 0 to 199. In the 400 by 300 view y =
    // 100 therefore hits it and y = 260 misses it. The _blank target turns a click into a window
    // request.
    const QByteArray page =
        "<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
        "<body style='margin:0'>"
        "<a id='link' href='" + m_server.url(QStringLiteral("/elsewhere")).toEncoded() + "' target='_blank'"
        " style='display:block;width:400px;height:200px;background:#fc4041'>注册账号</a>"
        "</body></html>";
    FakeHttpResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = page;
    m_server.setResponse(QStringLiteral("/login"), response);
    response.body = "<html><body>blank</body></html>";
    m_server.setResponse(QStringLiteral("/blank"), response);
}

void TestQZrWebEngineView::cleanupTestCase()
{
    // The registrations refer to m_browser, a member of this object, so they are dropped before it
    // is destroyed.
    for (const QString &scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void TestQZrWebEngineView::init()
{
    // Runs before each test function and each data row, so counts and lists start from empty.
    m_browser.opened.clear();
    m_server.clearRequests();
}

bool TestQZrWebEngineView::LoadPage(CountingView &view, const QString &path)
{
    // The spy is attached before load(), so the signal cannot be missed. A timeout gives false,
    // and so does a load that finishes with its success flag off.
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.resize(400, 300);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    view.load(m_server.url(path));
    return loaded.wait(20000) && loaded.first().first().toBool();
}

void TestQZrWebEngineView::hoveredLinkOpensInBrowser()
{
    CountingView view;
    QVERIFY(LoadPage(view, QStringLiteral("/login")));
    QCOMPARE(view.HoveredLink(), QString());

    // The page is drawn by a child widget that the view exposes as its focus proxy; mouse events
    // have to go there to reach the page.
    QWidget *surface = view.focusProxy();
    QVERIFY(surface);
    // The renderer may drop moves that come before its first frame: keep moving.
    const QString target = m_server.url(QStringLiteral("/elsewhere")).toString();
    // x alternates between 100 and 101 so that each event is a real move. 200 rounds of 50 ms give
    // up after about 10 seconds.
    for (int i = 0; i < 200 && view.HoveredLink() != target; ++i) {
        QTest::mouseMove(surface, QPoint(100 + i % 2, 100));
        QTest::qWait(50);
    }
    QCOMPARE(view.HoveredLink(), target);

    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(100, 100));
    QTRY_COMPARE_WITH_TIMEOUT(view.windowRequests, 1, 10000);
    QCOMPARE(m_browser.opened, QList<QUrl>({ m_server.url(QStringLiteral("/elsewhere")) }));
    // The view itself stays on its page and never fetched the link.
    QCOMPARE(view.url(), m_server.url(QStringLiteral("/login")));
    // Gives an unwanted request time to reach the server before its absence is checked.
    QTest::qWait(200);
    QVERIFY(m_server.requestsTo(QStringLiteral("/elsewhere")).isEmpty());

    // Leaving the link forgets it.
    for (int i = 0; i < 200 && !view.HoveredLink().isEmpty(); ++i) {
        QTest::mouseMove(surface, QPoint(100 + i % 2, 260));
        QTest::qWait(50);
    }
    QCOMPARE(view.HoveredLink(), QString());
}

void TestQZrWebEngineView::newWindowWithoutHoveredLinkOpensNothing()
{
    CountingView view;
    QVERIFY(LoadPage(view, QStringLiteral("/blank")));
    // The script picks the address itself while no link is hovered, so neither the desktop opener
    // nor the server may see it.
    view.page()->runJavaScript(QStringLiteral("window.open('%1');")
                                   .arg(m_server.url(QStringLiteral("/popup")).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(view.windowRequests, 1, 10000);
    QVERIFY(m_browser.opened.isEmpty());
    QTest::qWait(200);
    QVERIFY(m_server.requestsTo(QStringLiteral("/popup")).isEmpty());
}

void TestQZrWebEngineView::onlyWebLinksLeave_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << "http://127.0.0.1:1/help" << true;
    QTest::newRow("https") << "https://127.0.0.1:1/help?a=%E4%B8%AD" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://127.0.0.1:1/x" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("mailto") << "mailto:someone@127.0.0.1" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
    QTest::newRow("custom handler") << "parlane-custom://run?cmd=x" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("no scheme") << "/etc/passwd" << false;
    // The scheme alone is not enough: three slashes leave the host empty.
    QTest::newRow("http without host") << "http:///etc/passwd" << false;
}

void TestQZrWebEngineView::onlyWebLinksLeave()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);

    CountingView view;
    QVERIFY(LoadPage(view, QStringLiteral("/blank")));
    // Emitting the page's signal by hand sets the hovered link without a pointer, so links that
    // the page does not contain can be tried.
    emit view.page()->linkHovered(link);
    QCOMPARE(view.HoveredLink(), link);

    // Has to be set up before the warning is logged. QTest fails the row if the message never
    // comes, so this also checks that a refusal is reported.
    if (!opened)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refused to open")));
    // This address is only the trigger; the one judged and opened is the hovered link.
    view.page()->runJavaScript(QStringLiteral("window.open('about:blank');"));
    QTRY_COMPARE_WITH_TIMEOUT(view.windowRequests, 1, 10000);
    QCOMPARE(m_browser.opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(m_browser.opened.first(), QUrl(link, QUrl::TolerantMode));
}

PARLANE_WEBENGINE_TEST_MAIN(TestQZrWebEngineView)

#include "tst_qzrwebengineview.moc"
