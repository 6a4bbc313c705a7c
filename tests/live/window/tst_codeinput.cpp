/*
 * Drives the six-box code entry window with real key clicks and direct calls, and checks what it
 * posts, signals, shows and clears. A test scripts the local HTTP server first, then submits a
 * code by typing, by Return or through VerifyLiveCode(), and waits in the event loop for the
 * result. Results come back three ways: signals noted as strings in m_events, toast labels among
 * the window's children, and the requests the server recorded. Tests that type or move focus need
 * showActive() first.
 */
#include "FakeHttpServer.h"
#include "TestSettings.h"

#include "QToastWindow.h"
#include "QZrCodeInput.h"

#include <QApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSpinBox>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using ZRUI::QZrCodeInput;

namespace {

const QString kPath = QStringLiteral("/openapi/verifyUserLiveCode");

// A literal with every byte it holds, NULs included.
template <size_t N>
QByteArray Raw(const char (&text)[N])
{
    // N counts the literal's closing NUL, hence the minus one: "a\0b" has N = 4 and gives 3 bytes.
    // Without an explicit length QByteArray would stop at the first NUL inside the text.
    return QByteArray(text, int(N) - 1);
}

// Inserts data unchecked as the value of "data", so a caller can also close the object early and
// add further keys behind it, as floodOfHostileAnswers() does to get a second errorCode.
QByteArray Accepted(const QByteArray &data)
{
    return R"({"errorCode":201,"data":)" + data + "}";
}

} // namespace

class TestCodeInput : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function, and around each row of a
    // data-driven one, so rows share no window, server or events.
    void init();
    void cleanup();

    void window();
    void typingSixDigitsSubmitsOnce();
    void returnSubmitsWhatStands_data();
    void returnSubmitsWhatStands();
    void backspace_data();
    void backspace();
    void arrows_data();
    void arrows();
    void typingOverADigitReplacesIt();
    void emptyingSixthBoxSubmitsNothing();
    void showingClearsDigits();
    void answers_data();
    void answers();
    void refusedConnection();
    void boundedAnswers_data();
    void boundedAnswers();
    void floodOfHostileAnswers();
    void onlyNewestSubmissionCounts();
    void plainHttpElsewhereRefused();

private:
    bool showActive();
    void typeDigits(const QList<int> &values);
    QStringList events() const { return m_events; }
    QList<int> values() const;
    int focusedBox() const;
    QStringList toasts() const;

    // Declared in order of dependence: members are destroyed in reverse, so the window goes before
    // the settings and the server it uses. cleanup() keeps the same order.
    std::unique_ptr<FakeHttpServer> m_http;
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<QZrCodeInput> m_window;
    // Signals of the window in the order they came, as "finished <id> <token> <number> <order>
    // <visible|hidden>" or "error <code>".
    QStringList m_events;
};

void TestCodeInput::init()
{
    // The server has to listen before its URL goes into the settings, and the settings have to
    // exist before the window is built.
    m_http = std::make_unique<FakeHttpServer>();
    QVERIFY(m_http->listen());
    m_settings = std::make_unique<TestSettings>();
    m_settings->set(QStringLiteral("live/http_base"), m_http->url(QStringLiteral("/")).toString());
    m_window = std::make_unique<QZrCodeInput>();
    m_events.clear();
    connect(m_window.get(), &QZrCodeInput::getLiveCodeFinished, this,
            [this](double code, const QString &token, int number, int order) {
                // Visibility is noted while the signal is being delivered, so "hidden" in an
                // expected string means the window hid itself before announcing success. The id is
                // a double printed with one decimal: 4711 becomes "4711.0".
                m_events << QStringLiteral("finished %1 %2 %3 %4 %5")
                                .arg(code, 0, 'f', 1)
                                .arg(token)
                                .arg(number)
                                .arg(order)
                                .arg(m_window->isVisible() ? "visible" : "hidden");
            });
    connect(m_window.get(), &QZrCodeInput::inputCodeError, this,
            [this](int code) { m_events << QStringLiteral("error %1").arg(code); });
}

void TestCodeInput::cleanup()
{
    m_window.reset();
    m_settings.reset();
    m_http.reset();
}

// Key clicks go to QApplication::focusWidget(), which is null while no window of the application
// is active. Returns false if the window does not become active in time, so callers wrap it in
// QVERIFY.
bool TestCodeInput::showActive()
{
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    return QTest::qWaitForWindowActive(m_window.get());
}

void TestCodeInput::typeDigits(const QList<int> &values)
{
    // The focus widget is asked for again on each round because the window moves the focus on
    // after a digit. Values must be 0 to 9; -1 would type '/'.
    for (const int value : values)
        QTest::keyClick(QApplication::focusWidget(), char('0' + value));
}

// The boxes from left to right, with -1 for an empty one.
QList<int> TestCodeInput::values() const
{
    QList<int> out;
    for (int i = 0; i < 6; ++i)
        out << m_window->Digit(i)->value();
    return out;
}

// Index of the box with the focus, or -1 if none has it.
int TestCodeInput::focusedBox() const
{
    for (int i = 0; i < 6; ++i) {
        if (m_window->Digit(i)->hasFocus())
            return i;
    }
    return -1;
}

// Finds toasts as children of the window, so one that has already been deleted no longer counts.
QStringList TestCodeInput::toasts() const
{
    QStringList out;
    for (const ZRASR::QToastWindow *toast : m_window->findChildren<ZRASR::QToastWindow *>()) {
        if (const QLabel *label = toast->findChild<QLabel *>())
            out << label->text();
    }
    return out;
}

void TestCodeInput::window()
{
    QCOMPARE(m_window->size(), QSize(362, 262));
    // Both window types consist of several bits, and testFlag() holds only if all bits of the
    // value are set.
    QVERIFY(m_window->windowFlags().testFlag(Qt::Tool));
    QVERIFY(m_window->windowFlags().testFlag(Qt::SubWindow));
    QStringList labels;
    for (const QLabel *label : m_window->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            labels << label->text();
    }
    // Sorting makes the comparison independent of the order in which the labels were created; the
    // expected list is in code unit order.
    labels.sort();
    QCOMPARE(labels, (QStringList{QStringLiteral("请输入直播码"), QStringLiteral("？直播码可以在系统下发的短信中找到")}));
    for (int i = 0; i < 6; ++i) {
        const QSpinBox *box = m_window->Digit(i);
        QCOMPARE(box->minimum(), -1);
        QCOMPARE(box->maximum(), 9);
        QCOMPARE(box->size(), QSize(30, 30));
        QCOMPARE(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
        // The minimum -1 is the empty state and has to show as no text, not as "-1".
        QCOMPARE(box->text(), QString());
    }
}

void TestCodeInput::typingSixDigitsSubmitsOnce()
{
    // Any answer other than an accepted one would do: it leaves the window open and gives exactly
    // one event to wait for.
    m_http->setJson(kPath, R"({"errorCode":205})");
    QVERIFY(showActive());
    QCOMPARE(focusedBox(), 0);
    typeDigits({1, 2, 3, 4, 5});
    QCOMPARE(values(), (QList<int>{1, 2, 3, 4, 5, -1}));
    QCOMPARE(focusedBox(), 5);
    QCOMPARE(m_http->requests().size(), 0);
    typeDigits({6});
    QTRY_COMPARE(m_events, QStringList{QStringLiteral("error 205")});
    // Counted after the answer has arrived, so a submission set off by one of the first five
    // digits would show up here too.
    QCOMPARE(m_http->requests().size(), 1);
    const FakeHttpRequest request = m_http->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, kPath);
    QCOMPARE(request.body, QByteArray("userConferenceLiveCode=123456"));
    QCOMPARE(request.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
}

void TestCodeInput::returnSubmitsWhatStands_data()
{
    QTest::addColumn<QList<int>>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QByteArray>("body");

    // An empty box goes into the body as its value, with no padding or separator: 4, 0 and four
    // empty boxes give "40" followed by four times "-1".
    QTest::newRow("all empty") << QList<int>() << int(Qt::Key_Return)
                               << QByteArray("userConferenceLiveCode=-1-1-1-1-1-1");
    QTest::newRow("two digits, Enter") << QList<int>{4, 0} << int(Qt::Key_Enter)
                                       << QByteArray("userConferenceLiveCode=40-1-1-1-1");
}

void TestCodeInput::returnSubmitsWhatStands()
{
    QFETCH(QList<int>, typed);
    QFETCH(int, key);
    QFETCH(QByteArray, body);

    m_http->setJson(kPath, R"({"errorCode":205})");
    QVERIFY(showActive());
    typeDigits(typed);
    // Fewer than six digits submit nothing by themselves, so the single request counted below
    // comes from this key.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTRY_COMPARE(m_events, QStringList{QStringLiteral("error 205")});
    QCOMPARE(m_http->requests().size(), 1);
    QCOMPARE(m_http->requests().first().body, body);
}

void TestCodeInput::backspace_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("focus");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<int>("focusAfter");

    // Backspace in an empty box steps back and empties the box before it: from box 2 with {1, 2,
    // -1, ...} to box 1 with {1, -1, ...}. In a filled box it empties that one and the focus
    // stays.
    QTest::newRow("empty third box empties the second") << QList<int>{1, 2, -1, -1, -1, -1} << 2
                                                        << QList<int>{1, -1, -1, -1, -1, -1} << 1;
    QTest::newRow("filled box empties itself") << QList<int>{1, 2, 3, -1, -1, -1} << 1
                                               << QList<int>{1, -1, 3, -1, -1, -1} << 1;
    QTest::newRow("filled sixth box") << QList<int>{1, 2, 3, 4, 5, 6} << 5 << QList<int>{1, 2, 3, 4, 5, -1} << 5;
    QTest::newRow("empty first box stays") << QList<int>{-1, 2, -1, -1, -1, -1} << 0
                                           << QList<int>{-1, 2, -1, -1, -1, -1} << 0;
}

void TestCodeInput::backspace()
{
    QFETCH(QList<int>, before);
    QFETCH(int, focus);
    QFETCH(QList<int>, after);
    QFETCH(int, focusAfter);

    QVERIFY(showActive());
    for (int i = 0; i < 6; ++i) {
        // A value set in the sixth box submits the code, so without the blocker the "filled sixth
        // box" row would send a request while being set up and fail the count at the end. It also
        // keeps the window from reacting to the other values.
        const QSignalBlocker blocker(m_window->Digit(i));
        m_window->Digit(i)->setValue(before.at(i));
    }
    m_window->Digit(focus)->setFocus();
    QTRY_COMPARE(focusedBox(), focus);
    QTest::keyClick(m_window->Digit(focus), Qt::Key_Backspace);
    QCOMPARE(values(), after);
    QCOMPARE(focusedBox(), focusAfter);
    // The value alone would not tell whether an emptied box shows "-1" instead of nothing.
    QCOMPARE(m_window->Digit(focusAfter)->text(), after.at(focusAfter) < 0 ? QString() : QString::number(after.at(focusAfter)));
    QCOMPARE(m_http->requests().size(), 0);
}

void TestCodeInput::arrows_data()
{
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("focusAfter");

    // The focus stops at both ends and does not wrap round from the first box to the sixth or
    // back.
    QTest::newRow("left in the first box") << 0 << int(Qt::Key_Left) << 0;
    QTest::newRow("right in the sixth box") << 5 << int(Qt::Key_Right) << 5;
    QTest::newRow("left") << 3 << int(Qt::Key_Left) << 2;
    QTest::newRow("right") << 3 << int(Qt::Key_Right) << 4;
}

void TestCodeInput::arrows()
{
    QFETCH(int, focus);
    QFETCH(int, key);
    QFETCH(int, focusAfter);

    QVERIFY(showActive());
    m_window->Digit(focus)->setFocus();
    QTRY_COMPARE(focusedBox(), focus);
    QTest::keyClick(m_window->Digit(focus), Qt::Key(key));
    QCOMPARE(focusedBox(), focusAfter);
}

// Going back to a filled box selects its digit, so the next one typed
// replaces it.
void TestCodeInput::typingOverADigitReplacesIt()
{
    // Typing 1, 2, 3 leaves the focus in box 3, so two steps left reach box 1, which holds the 2.
    // The 9 replaces it and moves on to box 2, where the 8 replaces the 3 in the same way.
    QVERIFY(showActive());
    typeDigits({1, 2, 3});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(focusedBox(), 1);
    typeDigits({9});
    QCOMPARE(values(), (QList<int>{1, 9, 3, -1, -1, -1}));
    QCOMPARE(focusedBox(), 2);
    typeDigits({8});
    QCOMPARE(values(), (QList<int>{1, 9, 8, -1, -1, -1}));
    QCOMPARE(m_http->requests().size(), 0);
}

void TestCodeInput::emptyingSixthBoxSubmitsNothing()
{
    m_http->setJson(kPath, R"({"errorCode":205})");
    // Setting the sixth box submits even though the others are empty and the window is not shown
    // yet: five times "-1" and then "3" give the body ending in "-13".
    m_window->Digit(5)->setValue(3);
    QTRY_COMPARE(m_events.size(), 1);
    // This changes the sixth box's value as well, but to the empty state, which must not count as
    // a completed code.
    m_window->Digit(5)->setValue(-1);
    // Return submits again; only its request follows the first.
    QVERIFY(showActive());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(m_events.size(), 2);
    QCOMPARE(m_http->requests().size(), 2);
    QCOMPARE(m_http->requests().at(0).body, QByteArray("userConferenceLiveCode=-1-1-1-1-13"));
    QCOMPARE(m_http->requests().at(1).body, QByteArray("userConferenceLiveCode=-1-1-1-1-1-1"));
}

void TestCodeInput::showingClearsDigits()
{
    QVERIFY(showActive());
    typeDigits({7, 8, 9});
    // The focus is in the fourth box here. A spin box with minimum -1 can hold a lone minus as the
    // start of a number while its value stays -1, so the texts are compared below as well as the
    // values.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus);
    m_window->hide();
    QVERIFY(showActive());
    QCOMPARE(values(), (QList<int>{-1, -1, -1, -1, -1, -1}));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(m_window->Digit(i)->text(), QString());
    QCOMPARE(focusedBox(), 0);
}

void TestCodeInput::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("networkToast");
    QTest::addColumn<bool>("visible");

    // Success needs errorCode 201 as a number, a positive numeric id and a non-empty token;
    // missing counts become 0.
    const QString ok = QStringLiteral("finished 4711.0 tk-1 3 2 hidden");
    QTest::newRow("accepted") << 200
                              << Accepted(R"({"conferenceId":4711,"connectToken":"tk-1","translatorNum":3,"translateOrder":2})")
                              << QStringList{ok} << false << false;
    QTest::newRow("accepted, counts missing")
        << 200 << Accepted(R"({"conferenceId":4711.0,"connectToken":"tk-1"})")
        << QStringList{QStringLiteral("finished 4711.0 tk-1 0 0 hidden")} << false << false;
    QTest::newRow("live ended") << 200 << QByteArray(R"({"errorCode":206})") << QStringList{"error 206"} << false << true;
    QTest::newRow("wrong code") << 200 << QByteArray(R"({"errorCode":205,"data":{}})") << QStringList{"error 205"}
                                << false << true;
    // An error code that is missing or not a number is reported as 0.
    QTest::newRow("no error code") << 200 << QByteArray(R"({"data":{}})") << QStringList{"error 0"} << false << true;
    QTest::newRow("error code as text") << 200 << QByteArray(R"({"errorCode":"201"})") << QStringList{"error 0"}
                                        << false << true;
    // An accepting answer with unusable data is reported with its own code, as "error 201", and
    // leaves the window open.
    QTest::newRow("accepted without data") << 200 << QByteArray(R"({"errorCode":201})") << QStringList{"error 201"}
                                           << false << true;
    QTest::newRow("accepted, id zero") << 200 << Accepted(R"({"conferenceId":0,"connectToken":"t"})")
                                       << QStringList{"error 201"} << false << true;
    QTest::newRow("accepted, id negative") << 200 << Accepted(R"({"conferenceId":-5,"connectToken":"t"})")
                                           << QStringList{"error 201"} << false << true;
    QTest::newRow("accepted, id as text") << 200 << Accepted(R"({"conferenceId":"5","connectToken":"t"})")
                                          << QStringList{"error 201"} << false << true;
    QTest::newRow("accepted, no token") << 200 << Accepted(R"({"conferenceId":5})") << QStringList{"error 201"}
                                        << false << true;
    QTest::newRow("accepted, empty token") << 200 << Accepted(R"({"conferenceId":5,"connectToken":""})")
                                           << QStringList{"error 201"} << false << true;
    // A body that is no JSON object is ignored without event or toast. An empty body, by contrast,
    // counts as a network failure, and so does status 500 even though its JSON says 201.
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << QStringList() << false << true;
    QTest::newRow("JSON array") << 200 << QByteArray("[201]") << QStringList() << false << true;
    QTest::newRow("empty body") << 200 << QByteArray() << QStringList() << true << true;
    QTest::newRow("server error") << 500 << QByteArray(R"({"errorCode":201})") << QStringList() << true << true;
}

void TestCodeInput::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    QFETCH(bool, networkToast);
    QFETCH(bool, visible);

    FakeHttpResponse response;
    response.status = status;
    response.body = body;
    m_http->setResponse(kPath, response);
    QVERIFY(showActive());
    // These digits are only a marker. The code checked is passed to VerifyLiveCode() directly, and
    // the boxes show afterwards whether the answer cleared them.
    typeDigits({1, 2, 3});

    auto *network = m_window->findChild<QNetworkAccessManager *>();
    QVERIFY(network);
    // Some rows expect neither event nor toast, so the end of the reply is the one thing every row
    // can wait for.
    QSignalSpy finished(network, &QNetworkAccessManager::finished);
    m_window->VerifyLiveCode(QStringLiteral("123456"));
    QTRY_COMPARE(finished.count(), 1);

    QCOMPARE(m_events, expected);
    QCOMPARE(toasts(), networkToast ? QStringList{QStringLiteral("网络不可用，请检查网络")} : QStringList());
    // Only a network failure empties the boxes; after any other answer, a wrong code included, the
    // digits stay.
    const QList<int> digits = networkToast ? QList<int>{-1, -1, -1, -1, -1, -1} : QList<int>{1, 2, 3, -1, -1, -1};
    QCOMPARE(values(), digits);
    QCOMPARE(m_window->isVisible(), visible);
}

void TestCodeInput::refusedConnection()
{
    // The window already exists at this point, so the test also relies on it taking up a base
    // address changed after construction.
    m_settings->set(QStringLiteral("live/http_base"), QStringLiteral("http://127.0.0.1:9"));
    auto *network = m_window->findChild<QNetworkAccessManager *>();
    QSignalSpy finished(network, &QNetworkAccessManager::finished);
    m_window->VerifyLiveCode(QStringLiteral("123456"));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(toasts(), QStringList{QStringLiteral("网络不可用，请检查网络")});
    QCOMPARE(m_events, QStringList());
}

void TestCodeInput::boundedAnswers_data()
{
    QTest::addColumn<bool>("hang");
    QTest::addColumn<int>("dripMs");
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<bool>("noLength");

    QTest::newRow("hung") << true << 0 << 0 << false;
    // 500 bytes stay under the 1000 allowed, so only the time-out can end this answer. The gap of
    // 20 ms is far below the 300 ms limit, so a limit on silence alone would not do; the whole
    // answer has to be bounded.
    QTest::newRow("dripping") << false << 20 << 500 << false;
    // With a length given the excess can be seen from the header; without one, in the next row,
    // only by counting what arrives.
    QTest::newRow("oversized, length given") << false << 0 << 100000 << false;
    QTest::newRow("oversized, no length") << false << 0 << 100000 << true;
}

// Answers that would accept the code, were they not too slow or too large:
// each ends as a failed check, with the window's text for one, within the
// time-out (an hour's handshake time-out elsewhere would not help here).
void TestCodeInput::boundedAnswers()
{
    QFETCH(bool, hang);
    QFETCH(int, dripMs);
    QFETCH(int, bodySize);
    QFETCH(bool, noLength);

    m_settings->set(QStringLiteral("live/code_timeout_ms"), 300);
    m_settings->set(QStringLiteral("live/max_code_answer_bytes"), 1000);
    FakeHttpResponse response;
    response.hang = hang;
    response.dripMs = dripMs;
    response.noLength = noLength;
    // Trailing blanks keep it JSON.
    response.body = Accepted(R"({"conferenceId":5,"connectToken":"t"})");
    // The bare answer has 62 bytes, so a bodySize of 500 adds 438 blanks. With bodySize 0 the
    // difference is negative and qMax() makes it none.
    response.body += QByteArray(qMax(0, bodySize - response.body.size()), ' ');
    m_http->setResponse(kPath, response);
    QVERIFY(showActive());
    typeDigits({1, 2, 3});

    auto *network = m_window->findChild<QNetworkAccessManager *>();
    QSignalSpy finished(network, &QNetworkAccessManager::finished);
    m_window->VerifyLiveCode(QStringLiteral("123456"));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(toasts(), QStringList{QStringLiteral("网络不可用，请检查网络")});
    QCOMPARE(values(), (QList<int>{-1, -1, -1, -1, -1, -1}));
    QCOMPARE(m_events, QStringList());
    QVERIFY(m_window->isVisible());
    // Waits instead of comparing at once, since a reply may be deleted only on a later turn of the
    // event loop.
    QTRY_COMPARE(m_window->findChildren<QNetworkReply *>().size(), 0);
}

// Answers that Qt's JSON parser would leak on, again and again: each is
// ignored like any answer that is no JSON object, and in the sanitizer build
// the leak checker reports any memory kept.
void TestCodeInput::floodOfHostileAnswers()
{
    // The first body has errorCode twice, the second has data twice, and the third has two keys
    // that differ only after a NUL, which is why it needs Raw().
    const QList<QByteArray> bodies{
        Accepted(R"({"conferenceId":5,"connectToken":"t"},"errorCode":205)"),
        QByteArray(R"({"errorCode":206,"data":[1],"data":2})"),
        Raw("{\"errorCode\":206,\"d\0a\":[1],\"d\0b\":{\"c\":[2]}}"),
    };
    int count = 0;
    m_http->setHandler([&](const FakeHttpRequest &) {
        FakeHttpResponse response;
        // Cycles through the three bodies, so the 90 checks send each of them 30 times.
        response.body = bodies.at(count++ % bodies.size());
        return response;
    });
    auto *network = m_window->findChild<QNetworkAccessManager *>();
    QSignalSpy finished(network, &QNetworkAccessManager::finished);
    // The window notes every ignored answer in the log.
    QLoggingCategory::setFilterRules(QStringLiteral("parlane.live.code.warning=false"));
    // The QTRY_COMPARE in the loop returns from the function when it fails; the guard resets the
    // log rules on that path too.
    const auto logAgain = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    for (int i = 1; i <= 90; ++i) {
        m_window->VerifyLiveCode(QStringLiteral("123456"));
        // Each check has to finish before the next starts, because a newer submission supersedes
        // one still running and its answer would then go untested.
        QTRY_COMPARE(finished.count(), i);
    }
    QCOMPARE(m_events, QStringList());
    QCOMPARE(toasts(), QStringList());
}

// A code typed over an older one that is still being checked: the older
// answer, whatever it is, changes nothing.
void TestCodeInput::onlyNewestSubmissionCounts()
{
    int count = 0;
    m_http->setHandler([&count](const FakeHttpRequest &) {
        FakeHttpResponse response;
        // Only the first request hangs, so the older check can never be settled by an answer from
        // the server.
        if (count++ == 0)
            response.hang = true;
        else
            response.body = Accepted(R"({"conferenceId":8,"connectToken":"new"})");
        return response;
    });
    QVERIFY(showActive());
    auto *network = m_window->findChild<QNetworkAccessManager *>();
    QCOMPARE(m_window->findChildren<QNetworkAccessManager *>().size(), 1);
    QSignalSpy finished(network, &QNetworkAccessManager::finished);
    m_window->VerifyLiveCode(QStringLiteral("111111"));
    // The older request has to reach the server before the second is sent, or the handler's count
    // could give the hanging response to the wrong one.
    QTRY_COMPARE(m_http->requests().size(), 1);
    m_window->VerifyLiveCode(QStringLiteral("222222"));
    // Both replies must finish, the hung one included. Its failure must show no toast, and the one
    // event must carry the second answer's id and token.
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(m_events, QStringList{QStringLiteral("finished 8.0 new 0 0 hidden")});
    QCOMPARE(toasts(), QStringList());
    QCOMPARE(m_window->findChildren<QNetworkAccessManager *>().size(), 1);
    // Both replies are gone once handled.
    QTRY_COMPARE(m_window->findChildren<QNetworkReply *>().size(), 0);
}

void TestCodeInput::plainHttpElsewhereRefused()
{
    m_settings->set(QStringLiteral("live/http_base"), QStringLiteral("http://live.example.invalid"));
    m_window->VerifyLiveCode(QStringLiteral("123456"));
    QCOMPARE(toasts(), QStringList{QStringLiteral("网络不可用，请检查网络")});
    QCOMPARE(m_events, QStringList());
}

// Provides main() with an application object. The moc output has to be included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCodeInput)
#include "tst_codeinput.moc"
