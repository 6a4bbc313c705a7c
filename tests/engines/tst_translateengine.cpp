/*
 * Runs QTranslateEngine against a local HTTP server and checks the request it sends, how it reads
 * an answer and what it emits when a request fails. Each test prepares the server and the settings
 * first, then creates its own engine and watches onTranslateResult() through a QSignalSpy. Results
 * are compared as "text|seq", so a failed request shows up as an empty text that still carries its
 * number. The server and the settings are shared by the whole run: init() resets the handler, the
 * recorded requests and the timeout, but a test that moves the URL template or sets a deadline has
 * to put that back itself.
 */
#include "EngineTestEnv.h"
#include "FakeHttpServer.h"
#include "TestSettings.h"

#include "QTranslateEngine.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>

namespace {

// This value and the next must match the shipped settings file, because shippedSettings() compares
// them.
const QString kClient = QStringLiteral("tarvix");
const QString kKeyFrom = QStringLiteral("pc.zrlumet");
// Goes into the signature only; request() checks that it is absent from the raw request target.
const QString kSecret = QStringLiteral("Q7z6g1j5r1h8j4p9h0q6z");
const QString kDeviceId = QStringLiteral("80123456789abcdef");
// The order of the parameters matters: request() expects exactly this sequence of keys, and
// shippedSettings() expects the shipped template to end with this same text.
const QString kQuery = QStringLiteral("?keyfrom=%1&version=2.1&client=%2&i=%3&from=%4&to=%5&doctype=json&salt=%6"
                                      "&sign=%7&id=%8&scene=simultaneous");
// Fixed time in seconds, so that the salt and the signature can be predicted.
constexpr qint64 kTime = 1700000456;

// The text is pasted into the JSON without escaping, so it must not contain a quote or a
// backslash.
QByteArray Answer(const QString &text)
{
    return QStringLiteral(R"({"errorCode":"0","error":0,"translateResult":[[{"src":"x","tgt":"%1"}]]})")
        .arg(text)
        .toUtf8();
}

// onTranslateResult() emissions as "text|seq".
QStringList Results(const QSignalSpy &spy)
{
    // Argument 0 is the text and argument 1 the sequence number, so an empty result for request 2
    // reads "|2".
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString() + QLatin1Char('|') + QString::number(args.at(1).toULongLong());
    return out;
}

} // namespace

// Qt Test runs the private slots in declaration order on one object, calling init() before each
// test and again before each data row. A slot ending in _data fills the table for the slot of the
// same name.
class TestTranslateEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void shippedSettings();
    void request_data();
    void request();
    void answersKeepTheirSequenceNumbers();
    void parseTranslation_data();
    void parseTranslation();
    void failuresGiveEmptyText_data();
    void failuresGiveEmptyText();
    void hungRequestTimesOut();
    void unreachableServiceGivesEmptyText();
    void drippingAnswerMeetsTheDeadline();

private:
    // Points the translate service at another address. init() does not undo this, so a test that
    // calls it must switch back to m_server before it ends.
    void useTemplateAt(const QUrl &base);

    EngineTestEnv m_env;
    TestSettings m_settings;
    FakeHttpServer m_server;
};

void TestTranslateEngine::initTestCase()
{
    // This id is what request() later expects in the id parameter.
    QVERIFY(m_env.setUp(kDeviceId.toLatin1()));
    QVERIFY(m_server.listen());
    useTemplateAt(m_server.url(QStringLiteral("/translate_a")));
    m_settings.set(QStringLiteral("translate/client"), kClient);
    m_settings.set(QStringLiteral("translate/keyfrom"), kKeyFrom);
    m_settings.set(QStringLiteral("translate/secret"), kSecret);
}

void TestTranslateEngine::cleanupTestCase()
{
    m_env.tearDown();
}

void TestTranslateEngine::init()
{
    // request() expects exactly one recorded request per row, so those of earlier rows have to go.
    m_server.clearRequests();
    m_server.setHandler(nullptr);
    // hungRequestTimesOut() leaves its 400 ms behind, which would otherwise also apply to the
    // tests after it.
    m_settings.remove(QStringLiteral("translate/timeout_ms"));
}

void TestTranslateEngine::useTemplateAt(const QUrl &base)
{
    // Plain concatenation leaves the placeholders %1 to %8 in place for the engine to fill.
    m_settings.set(QStringLiteral("translate/url_template"), base.toString() + kQuery);
}

void TestTranslateEngine::shippedSettings()
{
    // Reads the real settings file, whose path is compiled in, and not the values that
    // initTestCase() has set.
    QSettings shipped(QStringLiteral(PARLANE_SERVICES_INI), QSettings::IniFormat);
    // Must come before the first value is read; without a codec, Qt 5 does not decode UTF-8 in an
    // INI file.
    shipped.setIniCodec("UTF-8");
    // Only the path and the query are compared, so the host can change without breaking the test.
    QVERIFY(shipped.value(QStringLiteral("translate/url_template")).toString().endsWith(QStringLiteral("/translate_a") + kQuery));
    QCOMPARE(shipped.value(QStringLiteral("translate/client")).toString(), kClient);
    QCOMPARE(shipped.value(QStringLiteral("translate/keyfrom")).toString(), kKeyFrom);
    QCOMPARE(shipped.value(QStringLiteral("translate/timeout_ms")).toInt(), 10000);
}

void TestTranslateEngine::request_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << "Hello world";
    // Left unencoded, the & would start a new parameter and the # would cut off the rest as a
    // fragment. The %1 must also survive while the placeholders of the template are filled.
    QTest::newRow("query characters") << "a&b=c%1d+e?f#g";
    QTest::newRow("non-ASCII") << "你好，世界";
    // An empty text is not short-cut: request() still expects one GET with an empty i parameter,
    // and the server's answer as the result.
    QTest::newRow("empty") << "";
}

void TestTranslateEngine::request()
{
    QFETCH(QString, text);

    m_server.setJson(QStringLiteral("/translate_a"), Answer(QStringLiteral("ok")));
    ZRASR::QTranslateEngine engine;
    // The salt is taken from this source, so the same digits must appear in the salt parameter and
    // in the signed text.
    engine.SetTimeSource([] { return kTime; });
    QSignalSpy results(&engine, &ZRASR::QTranslateEngine::onTranslateResult);
    // A new engine numbers its requests from 1.
    QCOMPARE(engine.Translate(text, QStringLiteral("en"), QStringLiteral("zh-CHS")), quint64(1));
    QVERIFY(results.wait(5000));
    QCOMPARE(Results(results), QStringList{"ok|1"});

    QCOMPARE(m_server.requests().size(), 1);
    const FakeHttpRequest seen = m_server.requests().first();
    QCOMPARE(seen.method, QByteArray("GET"));
    QCOMPARE(seen.path, QStringLiteral("/translate_a"));

    // Comparing the whole list also catches surplus keys: an unencoded "a&b=c" would add a key
    // named b.
    QStringList keys;
    for (const auto &item : seen.query.queryItems())
        keys << item.first;
    QCOMPARE(keys, (QStringList{"keyfrom", "version", "client", "i", "from", "to", "doctype", "salt", "sign", "id",
                                "scene"}));
    // Full decoding is needed to compare with the original text, since the default form may leave
    // delimiters such as %26 encoded.
    const auto value = [&](const char *key) {
        return seen.query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    QCOMPARE(value("keyfrom"), kKeyFrom);
    QCOMPARE(value("version"), QStringLiteral("2.1"));
    QCOMPARE(value("client"), kClient);
    QCOMPARE(value("i"), text);
    QCOMPARE(value("from"), QStringLiteral("en"));
    QCOMPARE(value("to"), QStringLiteral("zh-CHS"));
    QCOMPARE(value("doctype"), QStringLiteral("json"));
    QCOMPARE(value("salt"), QStringLiteral("1700000456"));
    QCOMPARE(value("id"), kDeviceId);
    QCOMPARE(value("scene"), QStringLiteral("simultaneous"));

    // Signed over the text as it is, sent encoded.
    const QByteArray signInput = (kClient + text + QStringLiteral("1700000456") + kSecret).toUtf8();
    // The signature is the MD5, in lower-case hex, of client, text, salt and secret in this order.
    // For the row "plain" the input begins with "tarvixHello world1700000456".
    QCOMPARE(value("sign"), QString::fromLatin1(QCryptographicHash::hash(signInput, QCryptographicHash::Md5).toHex()));
    // Different encodings can decode to the same value, so the raw bytes are checked too.
    // "a&b=c%1d+e?f#g" has to travel as "a%26b%3Dc%251d%2Be%3Ff%23g".
    QVERIFY2(seen.rawTarget.contains("&i=" + QUrl::toPercentEncoding(text) + "&from="), seen.rawTarget.constData());
    QVERIFY(!seen.rawTarget.contains(kSecret.toLatin1()));

    // Read replies are released.
    QTRY_COMPARE(engine.findChildren<QNetworkReply *>().size(), 0);
}

void TestTranslateEngine::answersKeepTheirSequenceNumbers()
{
    // Echoes the text in upper case and holds back the answer to "first", so that the later
    // request overtakes it.
    m_server.setHandler([](const FakeHttpRequest &request) {
        FakeHttpResponse response;
        const QString text = request.query.queryItemValue(QStringLiteral("i"), QUrl::FullyDecoded);
        response.body = Answer(text.toUpper());
        if (text == QLatin1String("first"))
            response.delayMs = 300;
        return response;
    });

    ZRASR::QTranslateEngine engine;
    QSignalSpy results(&engine, &ZRASR::QTranslateEngine::onTranslateResult);
    QCOMPARE(engine.Translate(QStringLiteral("first"), QStringLiteral("en"), QStringLiteral("zh-CHS")), quint64(1));
    QCOMPARE(engine.Translate(QStringLiteral("second"), QStringLiteral("en"), QStringLiteral("zh-CHS")), quint64(2));
    QTRY_COMPARE(results.size(), 2);
    // This is the order of arrival, not of the calls: request 2 is answered at once and request 1
    // after 300 ms, and each text keeps the number that Translate() returned for it.
    QCOMPARE(Results(results), (QStringList{"SECOND|2", "FIRST|1"}));

    // Numbering goes on after earlier requests have finished, so a number is not used twice by one
    // engine here.
    QCOMPARE(engine.Translate(QStringLiteral("third"), QStringLiteral("en"), QStringLiteral("zh-CHS")), quint64(3));
    QTRY_COMPARE(results.size(), 3);
    QCOMPARE(Results(results).last(), QStringLiteral("THIRD|3"));
}

void TestTranslateEngine::parseTranslation_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("text");

    // The tgt pieces are joined without a separator, across paragraphs as well.
    QTest::newRow("two paragraphs") << R"({"error":0,"translateResult":[[{"tgt":"a"},{"tgt":"b"}],[{"tgt":"c"}]]})"
                                    << "abc";
    QTest::newRow("error 1") << R"({"error":1,"translateResult":[[{"tgt":"a"},{"tgt":"b"}],[{"tgt":"c"}]]})" << "";
    QTest::newRow("error missing") << R"({"translateResult":[[{"tgt":"a"}]]})" << "a";
    // An error given as a string does not count as a failure, unlike the number 1 above.
    QTest::newRow("error not a number") << R"({"error":"1","translateResult":[[{"tgt":"a"}]]})" << "a";
    QTest::newRow("paragraph that is an object is skipped")
        << R"({"error":0,"translateResult":[{"tgt":"x"},[{"tgt":"a"}]]})" << "a";
    QTest::newRow("pieces that are not objects, tgt missing or not a string")
        << R"({"error":0,"translateResult":[["a",{"src":"b"},{"tgt":5},{"tgt":"c"}]]})" << "c";
    QTest::newRow("translateResult missing") << R"({"error":0})" << "";
    QTest::newRow("translateResult not an array") << R"({"error":0,"translateResult":"abc"})" << "";
    QTest::newRow("array document") << R"([{"tgt":"a"}])" << "";
    QTest::newRow("malformed") << R"({"error":0,"translateResult":[[)" << "";
    QTest::newRow("empty") << "" << "";
}

void TestTranslateEngine::parseTranslation()
{
    QFETCH(QString, body);
    QFETCH(QString, text);
    // Called on the class itself, so these rows need neither an engine nor the server.
    QCOMPARE(ZRASR::QTranslateEngine::ParseTranslation(body), text);
}

void TestTranslateEngine::failuresGiveEmptyText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // The body is a valid translation, so only the HTTP status can make the result empty.
    QTest::newRow("server error with a translation") << 500 << Answer(QStringLiteral("x"));
    QTest::newRow("not found") << 404 << QByteArray("{}");
    QTest::newRow("malformed body") << 200 << QByteArray("<html>");
    // Here the HTTP status is fine and the failure is reported by the error field in the body.
    QTest::newRow("service error") << 200 << QByteArray(R"({"error":202,"translateResult":[[{"tgt":"x"}]]})");
    QTest::newRow("empty body") << 200 << QByteArray();
}

void TestTranslateEngine::failuresGiveEmptyText()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    m_server.setJson(QStringLiteral("/translate_a"), body, status);
    ZRASR::QTranslateEngine engine;
    QSignalSpy results(&engine, &ZRASR::QTranslateEngine::onTranslateResult);
    engine.Translate(QStringLiteral("a"), QStringLiteral("en"), QStringLiteral("zh-CHS"));
    engine.Translate(QStringLiteral("b"), QStringLiteral("en"), QStringLiteral("zh-CHS"));
    QTRY_COMPARE(results.size(), 2);
    QStringList got = Results(results);
    // The two requests may finish in either order, so the results are sorted before they are
    // compared.
    got.sort();
    // A failure still emits a result, so the caller can match it to its request and does not wait
    // forever.
    QCOMPARE(got, (QStringList{"|1", "|2"}));
}

void TestTranslateEngine::hungRequestTimesOut()
{
    // Short, so that the test need not wait for the shipped 10000 ms.
    m_settings.set(QStringLiteral("translate/timeout_ms"), 400);
    m_server.setHandler([](const FakeHttpRequest &request) {
        FakeHttpResponse response;
        response.body = Answer(QStringLiteral("late"));
        response.hang = request.query.queryItemValue(QStringLiteral("i")) == QLatin1String("hang");
        return response;
    });

    ZRASR::QTranslateEngine engine;
    QSignalSpy results(&engine, &ZRASR::QTranslateEngine::onTranslateResult);
    engine.Translate(QStringLiteral("hang"), QStringLiteral("en"), QStringLiteral("zh-CHS"));
    engine.Translate(QStringLiteral("next"), QStringLiteral("en"), QStringLiteral("zh-CHS"));
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 10000);
    // "late" is the normal answer to request 2, which is not held up by the hanging one; request 1
    // follows with an empty text once its timeout has passed.
    QCOMPARE(Results(results), (QStringList{"late|2", "|1"}));
    // A reply that timed out must be released just like one that was read.
    QTRY_COMPARE(engine.findChildren<QNetworkReply *>().size(), 0);
}

void TestTranslateEngine::unreachableServiceGivesEmptyText()
{
    // Listening and closing again yields a port number on which nothing answers.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    // Has to be read before close(), because a server that is not listening reports port 0.
    const quint16 port = closed.serverPort();
    closed.close();
    useTemplateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/translate_a").arg(port)));

    ZRASR::QTranslateEngine engine;
    QSignalSpy results(&engine, &ZRASR::QTranslateEngine::onTranslateResult);
    QCOMPARE(engine.Translate(QStringLiteral("a"), QStringLiteral("en"), QStringLiteral("zh-CHS")), quint64(1));
    QVERIFY(results.wait(5000));
    // Put back before the comparison, because a failing QCOMPARE returns at once.
    useTemplateAt(m_server.url(QStringLiteral("/translate_a")));
    QCOMPARE(Results(results), QStringList{"|1"});
}

void TestTranslateEngine::drippingAnswerMeetsTheDeadline()
{
    // Answers the first request with one byte of its body every 100 ms, the
    // second at once.
    QTcpServer dripping;
    QVERIFY(dripping.listen(QHostAddress::LocalHost));
    QTimer drip;
    QList<QTcpSocket *> slow;
    int served = 0;
    const QByteArray body = Answer(QStringLiteral("late"));
    connect(&dripping, &QTcpServer::newConnection, this, [&] {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied.
        while (QTcpSocket *socket = dripping.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                // The blank line ends the headers, and a GET has no body to wait for. The
                // "answered" property limits each connection to one answer.
                if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                const bool first = served++ == 0;
                // The full length is announced at once, so the client keeps waiting while the body
                // trickles in.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n");
                if (first)
                    slow << socket;
                else
                    socket->write(body);
            });
        }
    });
    connect(&drip, &QTimer::timeout, this, [&] {
        for (QTcpSocket *socket : slow) {
            // The property is not set at first and then reads as 0, so dripping starts with the
            // first byte.
            const int sent = socket->property("sent").toInt();
            if (sent < body.size()) {
                socket->write(body.mid(sent, 1));
                socket->setProperty("sent", sent + 1);
            }
        }
    });
    // The body has 74 bytes, so at one byte per 100 ms it would need about 7.4 s; after the 1000
    // ms deadline only about ten bytes are out.
    drip.start(100);

    // Far longer than the test lasts, so that only the deadline can end the slow request.
    m_settings.set(QStringLiteral("translate/timeout_ms"), 60000);
    m_settings.set(QStringLiteral("translate/deadline_ms"), 1000);
    useTemplateAt(QUrl(QStringLiteral("http://127.0.0.1:%1/translate_a").arg(dripping.serverPort())));

    ZRASR::QTranslateEngine engine;
    QSignalSpy results(&engine, &ZRASR::QTranslateEngine::onTranslateResult);
    engine.Translate(QStringLiteral("slow"), QStringLiteral("en"), QStringLiteral("zh-CHS"));
    // Makes sure the slow request is the one counted as first; sent too early, the next one could
    // take its place and drip instead.
    QTRY_COMPARE_WITH_TIMEOUT(served, 1, 5000);
    engine.Translate(QStringLiteral("next"), QStringLiteral("en"), QStringLiteral("zh-CHS"));
    // The dripping answer would take several seconds; the deadline ends it.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 5000);
    // The template and the deadline are not reset by init(), so both are restored before the
    // comparisons, which return on failure.
    useTemplateAt(m_server.url(QStringLiteral("/translate_a")));
    m_settings.remove(QStringLiteral("translate/deadline_ms"));
    m_settings.set(QStringLiteral("translate/timeout_ms"), 10000);
    QCOMPARE(Results(results), (QStringList{"late|2", "|1"}));
    // Part of the body was still unsent, so the request was ended by the deadline and not by a
    // complete answer.
    QVERIFY(slow.first()->property("sent").toInt() < body.size());
}

// Runs the tests in a QCoreApplication without a GUI. The .moc file must be included below because
// the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestTranslateEngine)
#include "tst_translateengine.moc"
