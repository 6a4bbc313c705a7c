/*
 * Checks the usage report as it goes over the wire, using a local HTTP server as the receiver. One
 * test sends hand-made parameters and compares the raw query part by part; the other builds them
 * from a session description, compares the list, and then reports the session and reads the
 * request back. The server address is put into the settings once, before either test sends
 * anything.
 */
#include "AppUtils.h"
#include "FakeHttpServer.h"
#include "TestSettings.h"
#include "UsageLog.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_UsageLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sendUsageLog();
    void sessionStart_data();
    void sessionStart();

private:
    FakeHttpRequest nextRequest();

    QTemporaryDir m_home;
    TestSettings m_settings;
    FakeHttpServer m_server;
};

void tst_UsageLog::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
    QVERIFY(m_server.listen());
    m_settings.set(QStringLiteral("usage/server"), QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()));
    QCOMPARE(GetFileVersion(), QStringLiteral("1.4.0.0"));
}

// Waits up to five seconds for the next request; on a timeout it returns an empty one, so the
// caller's comparisons fail. The spy is created after the sending call, which works because the
// request arrives only once wait() runs the event loop. Do not process events between sending and
// calling this.
FakeHttpRequest tst_UsageLog::nextRequest()
{
    QSignalSpy received(&m_server, &FakeHttpServer::requestReceived);
    if (!received.wait(5000))
        return FakeHttpRequest();
    return received.at(0).at(0).value<FakeHttpRequest>();
}

void tst_UsageLog::sendUsageLog()
{
    // Six pairs go in, but the one with an empty value and the one with an empty key are dropped.
    // With rnd, ver and id in front, 3 + 4 = 7 parts remain.
    const UsageLogParams params = {
        {QStringLiteral("action"), QStringLiteral("in_lumet")},
        {QStringLiteral("note"), QStringLiteral("a b&c=d#e+f/g")},
        {QStringLiteral("empty"), QString()},
        {QString(), QStringLiteral("no key")},
        {QStringLiteral("名"), QStringLiteral("同传")},
        {QStringLiteral("le"), QStringLiteral("en2zh-CHS")},
    };

    // Must live until the request has arrived, since destroying a manager also deletes its pending
    // replies.
    QNetworkAccessManager manager;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    SendUsageLog(manager, params);
    const FakeHttpRequest request = nextRequest();
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/api/log"));
    // Splits the undecoded target, because the percent-encoding itself is under test. An unescaped
    // "&" in a value would raise the number of parts.
    const QList<QByteArray> parts = request.rawTarget.mid(request.rawTarget.indexOf('?') + 1).split('&');
    QCOMPARE(parts.count(), 7);
    QVERIFY(parts.at(0).startsWith("rnd="));
    const qint64 rnd = parts.at(0).mid(4).toLongLong();
    // The value is a time in whole seconds, so it has to lie between the two readings around the
    // call.
    QVERIFY(rnd >= before && rnd <= after);
    QCOMPARE(parts.at(1), QByteArray("ver=1.4.0.0"));
    QCOMPARE(parts.at(2), "id=" + GetDeviceId().toLatin1());
    QCOMPARE(parts.at(3), QByteArray("action=in_lumet"));
    QCOMPARE(parts.at(4), QByteArray("note=a%20b%26c%3Dd%23e%2Bf%2Fg"));
    // Keys are encoded like values, as the percent-coded bytes of their UTF-8 form.
    QCOMPARE(parts.at(5), QByteArray("%E5%90%8D=%E5%90%8C%E4%BC%A0"));
    QCOMPARE(parts.at(6), QByteArray("le=en2zh-CHS"));
}

void tst_UsageLog::sessionStart_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("playback");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("le");
    QTest::addColumn<QString>("from");

    // The language pair is joined with a "2": "en" and "zh-CHS" give "en2zh-CHS".
    QTest::newRow("full screen, microphone")
        << true << "en" << "zh-CHS" << false << "fullscreen" << "en2zh-CHS" << "inputDev";
    QTest::newRow("overlay, playback")
        << false << "zh-CHS" << "ja" << true << "overlay" << "zh-CHS2ja" << "outputDev";
}

void tst_UsageLog::sessionStart()
{
    QFETCH(bool, fullScreen);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, playback);
    QFETCH(QString, type);
    QFETCH(QString, le);
    QFETCH(QString, from);

    SessionStartInfo info;
    info.fullScreen = fullScreen;
    info.sourceLanguage = source;
    info.targetLanguage = target;
    info.playbackSource = playback;

    const UsageLogParams expected = {
        {QStringLiteral("action"), QStringLiteral("in_lumet")},
        {QStringLiteral("type"), type},
        {QStringLiteral("le"), le},
        {QStringLiteral("from"), from},
    };
    // Checks the parameters before anything is sent, so a wrong list is told apart from a fault in
    // sending.
    QCOMPARE(SessionStartParams(info), expected);

    ReportSessionStart(info);
    const FakeHttpRequest request = nextRequest();
    QCOMPARE(request.path, QStringLiteral("/api/log"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("action")), QStringLiteral("in_lumet"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("type")), type);
    QCOMPARE(request.query.queryItemValue(QStringLiteral("le")), le);
    QCOMPARE(request.query.queryItemValue(QStringLiteral("from")), from);
    // The last pair of the list is also last in the query, which shows that the order is kept.
    QVERIFY(request.rawTarget.endsWith("&from=" + from.toLatin1()));
}

QTEST_GUILESS_MAIN(tst_UsageLog)
#include "tst_usagelog.moc"
