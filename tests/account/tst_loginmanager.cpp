/*
 * Runs QLoginManager against two local HTTP servers and checks both what it sends and what it
 * reports. A login by page asks m_service for a ticket, reports the page address through
 * getIndexFinished, then polls m_service until an answer ends the attempt through loginFinished or
 * a second getIndexFinished carrying "Error". Automatic login and logout talk to m_login instead
 * and depend on an entry in the login history file. init() gives each test new servers, new
 * settings and no history file, so a test first sets its answers, settings and history, and builds
 * its manager afterwards.
 */
#include "TestHome.h"
#include "QLoginManager.h"

#include "AppUtils.h"
#include "FakeHttpServer.h"
#include "LoginHistory.h"
#include "TestSettings.h"
#include "TokenProtection.h"

#include <QDateTime>
#include <QFile>
#include <QHostInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using ZRASR::QLoginManager;

namespace {

// Ticket and poll requests are answered by m_service, automatic login and logout by m_login.
const QString kTicketPath = QStringLiteral("/login/acc/rp");
const QString kPollPath = QStringLiteral("/login/acc/poll");
const QString kAutoLoginPath = QStringLiteral("/login/acc/co/cq");
const QString kLogoutPath = QStringLiteral("/login/acc/se/reset");

// The body is passed on as it is, so tests also use this for empty and malformed answers. Each
// cookie becomes a Set-Cookie header of its own, since several cookies cannot be folded into one
// such header.
FakeHttpResponse Json(const QByteArray &body, int status = 200, const QList<QByteArray> &cookies = {})
{
    FakeHttpResponse response;
    response.status = status;
    response.body = body;
    for (const QByteArray &cookie : cookies)
        response.headers.append({"Set-Cookie", cookie});
    return response;
}

// Decodes percent escapes fully, so that tests compare plain text whatever escaping the request
// used.
QString Query(const FakeHttpRequest &request, const QString &name)
{
    return request.query.queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

class TestLoginManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ticketRequest();
    void loginPageUrlEncodesValues();
    void pollingUntilSuccess_data();
    void pollingUntilSuccess();
    void ticketFailures_data();
    void ticketFailures();
    void unreachableServiceIsError();
    void pollTimeout();
    void stopPollingLetsOnePollGoOut_data();
    void stopPollingLetsOnePollGoOut();
    void newStartLoginEndsEarlierAttempt();
    void newStartLoginCancelsScheduledPoll();
    void autoLogin_data();
    void autoLogin();
    void autoLoginNeedsUsableEntry_data();
    void autoLoginNeedsUsableEntry();
    void logoutSendsSessionCookies();
    void logoutWhileSignedOutDoesNothing();
    void failedPollEndsLoginVisibly_data();
    void failedPollEndsLoginVisibly();
    void hangingRequestsTimeOut();
    void tokenThatIsNoHeaderValueFailsLogin_data();
    void tokenThatIsNoHeaderValueFailsLogin();
    void storedTokenThatIsNoHeaderValueIsNotSent();

private:
    // Both values are pasted into the JSON text without escaping, so they must not contain quotes
    // or backslashes.
    void SetTicket(const QByteArray &pc = "pc-1", const QByteArray &pci = "pci-1");
    void SaveHistoryEntry(bool autoLogin, const QString &token);
    // Needs a history entry with the automatic login flag set and a usable token; without one no
    // request goes out and the wait inside fails. Leaves the manager signed in with the cookies
    // s=1 and t=2.
    void SignInAutomatically(QLoginManager &manager);

    TestHome m_home;
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<FakeHttpServer> m_service;
    std::unique_ptr<FakeHttpServer> m_login;
};

void TestLoginManager::initTestCase()
{
    QVERIFY(m_home.isValid());
}

void TestLoginManager::init()
{
    // An entry saved by an earlier test would otherwise feed the automatic login of the next one
    // and upset the record counts.
    QFile::remove(LoginHistory::DefaultFilePath());
    m_service = std::make_unique<FakeHttpServer>();
    m_login = std::make_unique<FakeHttpServer>();
    // Listening comes before the settings, because the addresses written there are taken from the
    // running servers.
    QVERIFY(m_service->listen());
    QVERIFY(m_login->listen());

    m_settings = std::make_unique<TestSettings>();
    m_settings->set(QStringLiteral("account/service_url"), m_service->url(QString()).toString());
    m_settings->set(QStringLiteral("account/login_url"), m_login->url(QString()).toString());
    m_settings->set(QStringLiteral("account/page_url"), m_login->url(QStringLiteral("/pages")).toString());
    m_settings->set(QStringLiteral("account/keyfrom"), QStringLiteral("pc.test"));
    // Short enough to keep the tests quick: 100 negative answers at 30 ms take about 3 s. Tests
    // that need a gap in which to act before a poll goes out raise the interval, and do so before
    // they build the manager.
    m_settings->set(QStringLiteral("account/poll_interval_ms"), 30);
    m_settings->set(QStringLiteral("account/poll_limit"), 100);
}

void TestLoginManager::cleanup()
{
    m_settings.reset();
    m_service.reset();
    m_login.reset();
}

void TestLoginManager::SetTicket(const QByteArray &pc, const QByteArray &pci)
{
    m_service->setResponse(kTicketPath, Json(R"({"pc":")" + pc + R"(","pci":")" + pci + R"("})"));
}

void TestLoginManager::SaveHistoryEntry(bool autoLogin, const QString &token)
{
    // The entry belongs to user u7 with the display name 李四; only the flag and the token vary
    // between tests.
    LoginRecord record;
    record.Set(QStringLiteral("李四"), QString(), autoLogin, QStringLiteral("u7"), token, 0, QString(), QString(),
               false);
    LoginHistory history;
    QVERIFY(history.Add(record));
}

void TestLoginManager::SignInAutomatically(QLoginManager &manager)
{
    m_login->setResponse(kAutoLoginPath, Json(R"({"login":true})", 200, {"s=1; Path=/", "t=2; Path=/"}));
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    manager.AutoLogin();
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QVERIFY(manager.IsLoggedIn());
}

void TestLoginManager::ticketRequest()
{
    SetTicket();
    QLoginManager manager;
    // The rnd value is a time in whole seconds, so it is checked against a range taken before and
    // after the request. Both ends are included, as the request usually falls in the same second.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    manager.StartLogin(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->requestsTo(kTicketPath).size(), 1, 5000);

    const FakeHttpRequest request = m_service->requestsTo(kTicketPath).first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(Query(request, QStringLiteral("app")), QStringLiteral("client"));
    QCOMPARE(Query(request, QStringLiteral("product")), QStringLiteral("RAVO"));
    QCOMPARE(Query(request, QStringLiteral("tp")), QStringLiteral("qelcookie"));
    QCOMPARE(Query(request, QStringLiteral("keyfrom")), QStringLiteral("pc.test"));
    QCOMPARE(Query(request, QStringLiteral("imei")), GetDeviceId());
    QCOMPARE(Query(request, QStringLiteral("device")), QHostInfo::localHostName());
    const qint64 rnd = Query(request, QStringLiteral("rnd")).toLongLong();
    QVERIFY(rnd >= before && rnd <= QDateTime::currentSecsSinceEpoch());
}

void TestLoginManager::loginPageUrlEncodesValues()
{
    // A pci that tries to add fields of its own stays one value.
    const QString pci = QStringLiteral("a&app=evil b/é=");
    m_service->setResponse(kTicketPath, Json(R"({"pc":"pc-1","pci":"a&app=evil b/\u00e9="})"));
    QLoginManager manager;
    QSignalSpy index(&manager, &QLoginManager::getIndexFinished);
    manager.StartLogin(true);
    QVERIFY(index.wait(5000));

    const QString page = index.first().at(0).toString();
    // The page address starts its query with "?&", that is with an empty first field, and this
    // prefix pins that form.
    const QString prefix = m_login->url(QStringLiteral("/pages/login.html?&imei=")).toString();
    QVERIFY2(page.startsWith(prefix), qPrintable(page));
    const QUrlQuery query(QUrl(page).query());
    QCOMPARE(query.queryItemValue(QStringLiteral("pci"), QUrl::FullyDecoded), pci);
    // Were the "&" in the pci left unescaped, the page would get a second app field and this list
    // would hold two values instead of one.
    QCOMPARE(query.allQueryItemValues(QStringLiteral("app")), QStringList{QStringLiteral("client")});
    QCOMPARE(query.queryItemValue(QStringLiteral("imei")), GetDeviceId());
    QCOMPARE(query.queryItemValue(QStringLiteral("device"), QUrl::FullyDecoded), QHostInfo::localHostName());
}

void TestLoginManager::pollingUntilSuccess_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("remembered") << true;
    QTest::newRow("not remembered") << false;
}

void TestLoginManager::pollingUntilSuccess()
{
    QFETCH(bool, remember);
    SetTicket();
    // Queued answers are served in order: the first poll is refused and the second signs the user
    // in, hence the two polls expected below.
    m_service->enqueueResponse(kPollPath, Json(R"({"login":false})"));
    // Here \t and \r\n are JSON escapes, which become real control characters once parsed. They
    // must be dropped and not replaced: "u\t9" is kept as "u9" and "Name\r\nX" as "NameX".
    m_service->enqueueResponse(
        kPollPath, Json(R"({"login":true,"RAVO-PC":"tok-9","userid":"u\t9","username":"Name\r\nX"})", 200,
                        {"a=1; Path=/", "b=2; Path=/"}));

    QLoginManager manager;
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    QSignalSpy index(&manager, &QLoginManager::getIndexFinished);
    QVERIFY(!manager.IsLoggedIn());
    manager.StartLogin(remember);
    QVERIFY(finished.wait(5000));

    // One page report for two polls: a negative answer does not announce the page again.
    QCOMPARE(index.size(), 1);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).toString(), QString());

    const QList<FakeHttpRequest> polls = m_service->requestsTo(kPollPath);
    QCOMPARE(polls.size(), 2);
    for (const FakeHttpRequest &poll : polls) {
        // The pc value from the ticket travels as a request header with every poll, while app and
        // imei are query fields.
        QCOMPARE(poll.header("pc"), QByteArray("pc-1"));
        QCOMPARE(Query(poll, QStringLiteral("app")), QStringLiteral("client"));
        QCOMPARE(Query(poll, QStringLiteral("imei")), GetDeviceId());
    }

    QVERIFY(manager.IsLoggedIn());
    // Only name and value of each cookie are kept, without attributes such as Path, and the pairs
    // are joined by "&" in the order received.
    QCOMPARE(manager.GetCookieQuery(), QStringLiteral("a=1&b=2"));
    // The server's separators never reach a history line.
    QCOMPARE(manager.GetAccountName(), QStringLiteral("NameX"));

    LoginHistory history;
    // Reads the file afresh through a second object, so this checks what was written to disk and
    // not what the manager holds in memory.
    history.Load();
    QCOMPARE(history.Records().size(), 1);
    const LoginRecord saved = history.Records().first();
    QCOMPARE(saved.userId, QStringLiteral("u9"));
    QCOMPARE(saved.userName, QStringLiteral("NameX"));
    QCOMPARE(saved.token, QStringLiteral("tok-9"));
    // The entry is saved in both rows; the argument of StartLogin decides only whether it may be
    // used for an automatic login.
    QCOMPARE(saved.autoLogin, remember);
}

void TestLoginManager::ticketFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");   // of loginFinished(false, ...); empty: none
    QTest::addColumn<bool>("error");        // getIndexFinished("Error")

    // The tpcode rows come with status 500, and the four codes 412, 420, 422 and 460 have a text
    // of their own. Any other number falls back to the general message, as 499 shows.
    QTest::newRow("412") << 500 << QByteArray(R"({"tpcode":412})") << "连续6次登录失败，请1小时后再试" << false;
    QTest::newRow("420") << 500 << QByteArray(R"({"tpcode":420})") << "用户名不存在" << false;
    QTest::newRow("422") << 500 << QByteArray(R"({"tpcode":422})") << "登录失败，账号被锁定" << false;
    QTest::newRow("460") << 500 << QByteArray(R"({"tpcode":460})") << "用户名或密码错误，请重新输入" << false;
    QTest::newRow("other code") << 500 << QByteArray(R"({"tpcode":499})") << "登录失败，发生未知错误" << false;
    QTest::newRow("no code") << 500 << QByteArray(R"({"x":1})") << "登录失败，发生未知错误" << false;
    // A code sent as text is not converted: "460" gives the general message, not the one for the
    // number 460.
    QTest::newRow("code as text") << 500 << QByteArray(R"({"tpcode":"460"})") << "登录失败，发生未知错误" << false;
    // An explicit null differs from a missing code: it gives no message at all, where the row "no
    // code" gives the general one.
    QTest::newRow("null code") << 500 << QByteArray(R"({"tpcode":null})") << "" << false;
    QTest::newRow("500 not json") << 500 << QByteArray("oops") << "" << false;
    // The one row that reports "Error": a 404 raises it through getIndexFinished, whereas a 500
    // with an unreadable body stays silent.
    QTest::newRow("404") << 404 << QByteArray("not found") << "" << true;
    QTest::newRow("200 empty") << 200 << QByteArray() << "" << false;
    // A ticket is usable only with a pci that is a non-empty string. Missing, empty and numeric
    // values all end the login with the same message.
    QTest::newRow("no pci") << 200 << QByteArray(R"({"pc":"x"})") << "服务器返回数据有错误，请稍后再试" << false;
    QTest::newRow("empty pci") << 200 << QByteArray(R"({"pc":"x","pci":""})") << "服务器返回数据有错误，请稍后再试"
                               << false;
    QTest::newRow("pci not text") << 200 << QByteArray(R"({"pc":"x","pci":5})") << "服务器返回数据有错误，请稍后再试"
                                  << false;
}

void TestLoginManager::ticketFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(bool, error);

    m_service->setResponse(kTicketPath, Json(body, status));
    QLoginManager manager;
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    QSignalSpy index(&manager, &QLoginManager::getIndexFinished);
    manager.StartLogin(true);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->requestsTo(kTicketPath).size(), 1, 5000);
    // Some rows expect no signal, so there is nothing to wait for. The pause gives the reply time
    // to be handled, and at 30 ms per interval a wrongly started poll would show up as well.
    QTest::qWait(200);

    if (message.isEmpty()) {
        QCOMPARE(finished.size(), 0);
    } else {
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(1).toString(), message);
    }
    QCOMPARE(index.size(), error ? 1 : 0);
    if (error)
        QCOMPARE(index.first().at(0).toString(), QStringLiteral("Error"));
    QCOMPARE(m_service->requestsTo(kPollPath).size(), 0);
}

void TestLoginManager::unreachableServiceIsError()
{
    // The address is read while the server still listens. Destroying the server then closes its
    // port, so the manager meets a refused connection and not a slow one.
    const QString closed = m_service->url(QString()).toString();
    m_service.reset();
    m_settings->set(QStringLiteral("account/service_url"), closed);

    QLoginManager manager;
    QSignalSpy index(&manager, &QLoginManager::getIndexFinished);
    manager.StartLogin(true);
    QVERIFY(index.wait(5000));
    QCOMPARE(index.first().at(0).toString(), QStringLiteral("Error"));
}

void TestLoginManager::pollTimeout()
{
    m_settings->set(QStringLiteral("account/poll_limit"), 2);
    SetTicket();
    // A fixed answer, unlike a queued one, is repeated for every poll, so the limit alone ends the
    // login.
    m_service->setResponse(kPollPath, Json(R"({"login":false})"));

    QLoginManager manager;
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    manager.StartLogin(true);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("登录超时，请重新登录"));
    // Two negative answers are waited out; the third reply ends the login.
    QCOMPARE(m_service->requestsTo(kPollPath).size(), 3);
    // More than six intervals of 30 ms, enough for a chain that went on after the timeout to send
    // further polls.
    QTest::qWait(200);
    QCOMPARE(m_service->requestsTo(kPollPath).size(), 3);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!manager.IsLoggedIn());
}

void TestLoginManager::stopPollingLetsOnePollGoOut_data()
{
    QTest::addColumn<bool>("positive");
    QTest::newRow("negative answer") << false;
    QTest::newRow("positive answer") << true;
}

void TestLoginManager::stopPollingLetsOnePollGoOut()
{
    QFETCH(bool, positive);
    // Leaves 150 ms between the page report and the first poll, so that StopPolling is called
    // while that poll is scheduled but not yet sent.
    m_settings->set(QStringLiteral("account/poll_interval_ms"), 150);
    SetTicket();
    m_service->setResponse(kPollPath, positive
                                          ? Json(R"({"login":true,"RAVO-PC":"t","userid":"u","username":"n"})",
                                                 200, {"a=1; Path=/"})
                                          : Json(R"({"login":false})"));

    QLoginManager manager;
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    QSignalSpy index(&manager, &QLoginManager::getIndexFinished);
    manager.StartLogin(true);
    QVERIFY(index.wait(5000));
    manager.StopPolling();

    // Over five intervals of 150 ms: a chain that kept running would send about five polls,
    // whereas just the scheduled one may go out.
    QTest::qWait(800);
    QCOMPARE(m_service->requestsTo(kPollPath).size(), 1);
    // The last poll still counts. A positive answer signs the user in even after StopPolling,
    // while a negative one ends quietly, without a timeout message.
    QCOMPARE(finished.size(), positive ? 1 : 0);
    QCOMPARE(manager.IsLoggedIn(), positive);
}

void TestLoginManager::newStartLoginEndsEarlierAttempt()
{
    m_settings->set(QStringLiteral("account/poll_interval_ms"), 100);
    int tickets = 0;
    m_service->setHandler([&tickets](const FakeHttpRequest &request) {
        if (request.path == kTicketPath) {
            ++tickets;
            // The two attempts get different pc values. Each poll repeats the value of its ticket,
            // which is how the handler and the count below tell the attempts apart.
            return Json(tickets == 1 ? R"({"pc":"one","pci":"p"})" : R"({"pc":"two","pci":"p"})");
        }
        // The first attempt's poll would sign the user in, but it answers
        // only after the second attempt has begun.
        if (request.header("pc") == "one") {
            FakeHttpResponse late = Json(R"({"login":true,"RAVO-PC":"t","userid":"u","username":"n"})", 200,
                                         {"a=1; Path=/"});
            // Long enough for the second attempt to begin first, and short enough for the late
            // answer to fall within the 1200 ms wait below, where it must have no effect.
            late.delayMs = 300;
            return late;
        }
        return Json(R"({"login":false})");
    });

    QLoginManager manager;
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    QSignalSpy index(&manager, &QLoginManager::getIndexFinished);
    QSignalSpy requests(m_service.get(), &FakeHttpServer::requestReceived);
    manager.StartLogin(true);
    // Waits until the first poll has reached the server, so that the new StartLogin meets a
    // request in flight and not merely a scheduled one.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->requestsTo(kPollPath).size(), 1, 5000);
    manager.StartLogin(true);
    QTRY_COMPARE_WITH_TIMEOUT(index.size(), 2, 5000);

    // Taken after the second page report, so that the rate check below measures the second
    // attempt's chain.
    const int pollsBefore = m_service->requestsTo(kPollPath).size();
    QTest::qWait(1200);
    QCOMPARE(finished.size(), 0);
    QVERIFY(!manager.IsLoggedIn());
    // One chain of polls, 100 ms apart, makes at most a dozen in 1.2 s.
    const int polls = m_service->requestsTo(kPollPath).size() - pollsBefore;
    // The lower bound shows that the new attempt does poll. The upper one catches two chains
    // running side by side, which would send around 24 polls in the same time.
    QVERIFY2(polls >= 1 && polls <= 13, qPrintable(QString::number(polls)));
    int firstAttemptPolls = 0;
    for (const FakeHttpRequest &poll : m_service->requestsTo(kPollPath))
        firstAttemptPolls += poll.header("pc") == "one" ? 1 : 0;
    // The poll already in flight is the last one of the first attempt; its late answer must not
    // schedule another.
    QCOMPARE(firstAttemptPolls, 1);
}

void TestLoginManager::newStartLoginCancelsScheduledPoll()
{
    m_settings->set(QStringLiteral("account/poll_interval_ms"), 100);
    int tickets = 0;
    m_service->setHandler([&tickets](const FakeHttpRequest &request) {
        if (request.path == kTicketPath) {
            ++tickets;
            if (tickets == 1)
                return Json(R"({"pc":"one","pci":"p"})");
            FakeHttpResponse slow = Json(R"({"pc":"two","pci":"p"})");
            // The second ticket takes 300 ms, three times the poll interval. A poll left over from
            // the first attempt would therefore go out before the second ticket arrives, and be
            // seen with the pc value "one".
            slow.delayMs = 300;
            return slow;
        }
        return Json(R"({"login":false})");
    });

    QLoginManager manager;
    QSignalSpy index(&manager, &QLoginManager::getIndexFinished);
    manager.StartLogin(true);
    QVERIFY(index.wait(5000));
    // The first attempt's poll is scheduled but must not go out.
    manager.StartLogin(true);
    QTRY_COMPARE_WITH_TIMEOUT(index.size(), 2, 5000);
    // Without at least one poll the loop below would have nothing to check and would pass for no
    // reason.
    QTRY_VERIFY_WITH_TIMEOUT(!m_service->requestsTo(kPollPath).isEmpty(), 5000);
    for (const FakeHttpRequest &poll : m_service->requestsTo(kPollPath))
        QCOMPARE(poll.header("pc"), QByteArray("two"));
}

void TestLoginManager::autoLogin_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");

    QTest::newRow("accepted") << QByteArray(R"({"login":true})") << true << "";
    QTest::newRow("refused") << QByteArray(R"({"login":false})") << false << "登录信息失效，请重新登录";
}

void TestLoginManager::autoLogin()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, success);
    QFETCH(QString, message);

    SaveHistoryEntry(true, QStringLiteral("tok-7"));
    // The cookie is sent in both rows, so the refused one also shows what the manager keeps after
    // a refusal.
    m_login->setResponse(kAutoLoginPath, Json(answer, 200, {"s=1; Path=/"}));

    QLoginManager manager;
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    manager.AutoLogin();
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).toBool(), success);
    QCOMPARE(finished.first().at(1).toString(), message);

    const QList<FakeHttpRequest> requests = m_login->requestsTo(kAutoLoginPath);
    QCOMPARE(requests.size(), 1);
    // The stored token goes out as the RAVO-PC header, named like the JSON member that delivered
    // it when the user logged in.
    QCOMPARE(requests.first().header("RAVO-PC"), QByteArray("tok-7"));
    QCOMPARE(Query(requests.first(), QStringLiteral("product")), QStringLiteral("RAVO"));
    QCOMPARE(Query(requests.first(), QStringLiteral("cf")), QStringLiteral("2"));
    QCOMPARE(Query(requests.first(), QStringLiteral("um")), QStringLiteral("true"));
    QCOMPARE(Query(requests.first(), QStringLiteral("keyfrom")), QStringLiteral("pc.test"));
    // Automatic login needs no ticket and no polling, so the other server must see no request.
    QCOMPARE(m_service->requests().size(), 0);

    // Name and cookies are taken over even when the login is refused, so IsLoggedIn is the value
    // that tells whether the user is signed in.
    QCOMPARE(manager.IsLoggedIn(), success);
    QCOMPARE(manager.GetAccountName(), QStringLiteral("李四"));
    QCOMPARE(manager.GetCookieQuery(), QStringLiteral("s=1"));
}

void TestLoginManager::autoLoginNeedsUsableEntry_data()
{
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("token");

    // Each row lacks one condition: the entry itself, its flag or its token. The flag and token of
    // the first row are not used, since no entry is saved.
    QTest::newRow("no history") << false << true << "tok";
    QTest::newRow("flag clear") << true << false << "tok";
    QTest::newRow("no token") << true << true << "";
}

void TestLoginManager::autoLoginNeedsUsableEntry()
{
    QFETCH(bool, withEntry);
    QFETCH(bool, autoLogin);
    QFETCH(QString, token);

    if (withEntry)
        SaveHistoryEntry(autoLogin, token);
    // The server would accept the login, so a request sent by mistake would show up as a
    // loginFinished signal too.
    m_login->setResponse(kAutoLoginPath, Json(R"({"login":true})"));

    QLoginManager manager;
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    manager.AutoLogin();
    QTest::qWait(200);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(m_login->requests().size(), 0);
}

void TestLoginManager::logoutSendsSessionCookies()
{
    SaveHistoryEntry(true, QStringLiteral("tok-7"));
    QLoginManager manager;
    SignInAutomatically(manager);
    m_login->setJson(kLogoutPath, R"({})");

    manager.Logout();
    // The signed-out state holds as soon as Logout returns, before the server has answered.
    QVERIFY(!manager.IsLoggedIn());
    QCOMPARE(manager.GetCookieQuery(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(m_login->requestsTo(kLogoutPath).size(), 1, 5000);
    const FakeHttpRequest request = m_login->requestsTo(kLogoutPath).first();
    // The request must still carry the cookies, although the manager has already dropped them for
    // its callers. The header joins them with "; ", where GetCookieQuery uses "&".
    QCOMPARE(request.header("cookie"), QByteArray("s=1; t=2"));
    QCOMPARE(Query(request, QStringLiteral("product")), QStringLiteral("RAVO"));
    QCOMPARE(Query(request, QStringLiteral("app")), QStringLiteral("client"));
    QCOMPARE(Query(request, QStringLiteral("imei")), GetDeviceId());

    LoginHistory history;
    history.Load();
    QCOMPARE(history.Records().size(), 1);
    // Logging out clears the flag but keeps the entry and its token, so the next AutoLogin does
    // nothing while the account stays in the history.
    QVERIFY(!history.Records().first().autoLogin);
    QCOMPARE(history.Records().first().token, QStringLiteral("tok-7"));

    // Logging out twice sends nothing more.
    manager.Logout();
    QTest::qWait(100);
    QCOMPARE(m_login->requestsTo(kLogoutPath).size(), 1);
}

void TestLoginManager::logoutWhileSignedOutDoesNothing()
{
    SaveHistoryEntry(true, QStringLiteral("tok-7"));
    QLoginManager manager;
    manager.Logout();
    QTest::qWait(100);
    QCOMPARE(m_login->requests().size(), 0);
    LoginHistory history;
    history.Load();
    // The flag must survive: a Logout without a session may not switch off the automatic login of
    // the stored account.
    QVERIFY(history.Records().first().autoLogin);
}

void TestLoginManager::failedPollEndsLoginVisibly_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hang");

    QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << false;
    QTest::newRow("empty") << 200 << QByteArray() << false;
    // The body alone would be a valid negative answer that leads to another poll; the status 503
    // makes it a failure.
    QTest::newRow("server error") << 503 << QByteArray(R"({"login":false})") << false;
    // With the member given twice the answer is ambiguous, so it is refused instead of letting the
    // last value sign the user in.
    QTest::newRow("duplicate member") << 200 << QByteArray(R"({"login":false,"login":true})") << false;
    // The server holds this request open, so status and body play no part and the 300 ms timeout
    // has to end the poll.
    QTest::newRow("never answered") << 200 << QByteArray() << true;
}

void TestLoginManager::failedPollEndsLoginVisibly()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, hang);

    m_settings->set(QStringLiteral("account/timeout_ms"), 300);
    SetTicket();
    FakeHttpResponse answer = Json(body, status);
    answer.hang = hang;
    m_service->setResponse(kPollPath, answer);

    QLoginManager manager;
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    QSignalSpy index(&manager, &QLoginManager::getIndexFinished);
    manager.StartLogin(true);
    // The first report is the page address from the valid ticket, the second the failure of the
    // poll. There is no loginFinished, so the caller learns of the end through this signal alone.
    QTRY_COMPARE_WITH_TIMEOUT(index.size(), 2, 10000);
    QVERIFY(index.at(0).at(0).toString() != QStringLiteral("Error"));
    QCOMPARE(index.at(1).at(0).toString(), QStringLiteral("Error"));

    // No further poll follows.
    QTest::qWait(200);
    QCOMPARE(m_service->requestsTo(kPollPath).size(), 1);
    QCOMPARE(finished.size(), 0);
    QVERIFY(!manager.IsLoggedIn());
}

void TestLoginManager::hangingRequestsTimeOut()
{
    m_settings->set(QStringLiteral("account/timeout_ms"), 300);
    FakeHttpResponse never;
    never.hang = true;
    m_service->setResponse(kTicketPath, never);

    QLoginManager manager;
    QSignalSpy index(&manager, &QLoginManager::getIndexFinished);
    manager.StartLogin(true);
    QVERIFY(index.wait(10000));
    QCOMPARE(index.first().at(0).toString(), QStringLiteral("Error"));

    // An automatic login that never hears back leaves the user signed out,
    // and a later one still works.
    SaveHistoryEntry(true, QStringLiteral("tok-7"));
    m_login->setResponse(kAutoLoginPath, never);
    QLoginManager automatic;
    QSignalSpy finished(&automatic, &QLoginManager::loginFinished);
    automatic.AutoLogin();
    QTRY_COMPARE_WITH_TIMEOUT(m_login->requestsTo(kAutoLoginPath).size(), 1, 5000);
    // Twice the timeout of 300 ms, so the request has been given up by now. Unlike a ticket that
    // times out, this raises no loginFinished.
    QTest::qWait(600);
    QCOMPARE(finished.size(), 0);
    QVERIFY(!automatic.IsLoggedIn());
    // Replaces the hanging answer by a positive one and uses the same manager, which a pending
    // state left behind by the timeout would block.
    SignInAutomatically(automatic);
}

void TestLoginManager::tokenThatIsNoHeaderValueFailsLogin_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::newRow("CR LF and a header") << QByteArray(R"(tok\r\nX-Injected: 1)");
    QTest::newRow("line feed") << QByteArray(R"(tok\n)");
    QTest::newRow("space") << QByteArray("tok en");
    QTest::newRow("control") << QByteArray(R"(tok\u0001)");
    QTest::newRow("non-ASCII") << QByteArray("tok\u00e9");
}

void TestLoginManager::tokenThatIsNoHeaderValueFailsLogin()
{
    QFETCH(QByteArray, token);
    SetTicket();
    // The login itself is accepted and a cookie is set, so the token is the sole reason for the
    // failure.
    m_service->setResponse(kPollPath, Json(R"({"login":true,"RAVO-PC":")" + token
                                                + R"(","userid":"u1","username":"One"})",
                                            200, {"a=1; Path=/"}));

    QLoginManager manager;
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    manager.StartLogin(true);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("服务器返回数据有误，请稍后再试"));
    QVERIFY(!manager.IsLoggedIn());

    LoginHistory history;
    history.Load();
    // A token that could not be sent later as a header is not stored either, nor is the account it
    // came with.
    QVERIFY(history.Records().isEmpty());
}

void TestLoginManager::storedTokenThatIsNoHeaderValueIsNotSent()
{
    // An ordinary literal, so the token holds a real line break, which would end the header early
    // if it were sent.
    SaveHistoryEntry(true, QStringLiteral("tok\r\nX-Injected: 1"));
    m_login->setResponse(kAutoLoginPath, Json(R"({"login":true})"));

    QLoginManager manager;
    QSignalSpy finished(&manager, &QLoginManager::loginFinished);
    // Has to be set up before AutoLogin logs the message. It also makes the warning mandatory, as
    // Qt Test fails a test whose ignored message does not appear.
    QTest::ignoreMessage(QtWarningMsg, "Login history: the stored login token is not usable");
    manager.AutoLogin();
    QTest::qWait(200);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(m_login->requests().size(), 0);
}

QTEST_GUILESS_MAIN(TestLoginManager)
#include "tst_loginmanager.moc"
