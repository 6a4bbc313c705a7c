// Drives parlane_fake_services with Parlane's own client classes: what the
// clients send is accepted, what the services answer is understood, and the
// services' log records it all.

#include "FakeServicesProcess.h"

#include "AppSettings.h"
#include "AppUtils.h"
#include "AudioStreamFormat.h"
#include "EngineFactory.h"
#include "QLoginManager.h"
#include "QTranslateEngine.h"
#include "QUpdate.h"
#include "QZrSREngine.h"
#include "UsageLog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtEndian>
#include <QtMath>
#include <QtTest>

#include <memory>

namespace {

// One second of the test audio: 16000 mono samples of 2 bytes each, without the WAV header.
constexpr int kBytesPerSecond = 32000;
// Peak sample value of the test tone. It stays well below the 16-bit limit of 32767, and
// zrRecognizer() compares the peaks in the services' log with it.
constexpr int kAmplitude = 8000;

// Records warnings instead of showing a modal box.
class RecordingUpdate : public QUpdate
{
public:
    // Texts collected instead of being shown; the update tests expect this list to stay empty.
    QStringList warnings;

protected:
    void ShowWarning(const QString &text) override { warnings << text; }
};

// The WAV header and then the given seconds of a 440 Hz tone, as the audio
// pump streams them.
QByteArray Stream(double seconds)
{
    // The header goes in once, followed by 16-bit little-endian samples whatever the host's byte
    // order. Stream(4.0), for example, gives 44 + 64000 * 2 = 128044 bytes.
    QByteArray stream = ZRASR::WavHeader();
    const int samples = int(seconds * 16000);
    for (int i = 0; i < samples; ++i) {
        char bytes[2];
        qToLittleEndian(qint16(kAmplitude * qSin(2 * M_PI * 440 * i / 16000.0)), bytes);
        stream.append(bytes, 2);
    }
    return stream;
}

// Gives an empty string while the file can't be opened, so a caller can poll for a file that
// another process has yet to write.
QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// Cuts the stream into packets of the engine's own size and flags only the packet at offset 0 as
// the first. qMin() keeps the last packet inside the buffer when the length isn't a multiple of
// the size.
void SendInPackets(ZRASR::ISREngine &engine, const QByteArray &stream)
{
    const int size = engine.GetPacketSize();
    for (int offset = 0; offset < stream.size(); offset += size)
        engine.SendAudio(stream.constData() + offset, qMin(size, stream.size() - offset), offset == 0);
}

// One recognized() emission as "text|final flag".
QStringList Texts(const QSignalSpy &spy)
{
    // Argument 0 is the text and argument 3 the flag. The two engines set that flag differently,
    // so the expected lists of the two recognizer tests can't be compared with each other.
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString() + (args.at(3).toBool() ? QStringLiteral("|true") : QStringLiteral("|false"));
    return out;
}

// Collects one numeric field from each event in log order. A missing key reads as 0, so it shows
// up as a mismatch in the compared list.
QList<int> Values(const QList<QJsonObject> &events, const char *key)
{
    QList<int> out;
    for (const QJsonObject &event : events)
        out << event.value(QLatin1String(key)).toInt();
    return out;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the tests depend on it. They share
// one services process whose log keeps growing, so a check for exactly one event holds only while
// no earlier test has caused another. zrRecognizer(), for instance, expects a single "zr"
// connection and must run before badSignatureIsRefused() adds its own. A new test that talks to
// the services has to be placed with these counts in mind.
class TestParlaneFakeServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void settingsPointAtTheServices();
    void zrRecognizer();
    void pqRecognizer();
    void badSignatureIsRefused();
    void translation();
    void automaticLogin();
    void webLogin();
    void usageReport();
    void noNewerVersion();
    void offeredUpdateIsInstalled();
    // Has to stay last, because it ends the process the other tests talk to.
    void stopsOnSigterm();

private:
    void useSettings(const QString &path);

    // Declared before m_services and therefore destroyed after it, so the temporary folder
    // outlasts the process object.
    QTemporaryDir m_home;
    // Working folder from before the run, restored by cleanupTestCase() so that the process isn't
    // left inside the temporary one.
    QString m_previousFolder;
    FakeServicesProcess m_services;
};

// Redirects the data, configuration and working folders into m_home before the services start and
// before the settings are loaded, which keeps the run away from the user's own files. If a check
// fails here, Qt Test runs none of the test functions.
void TestParlaneFakeServices::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    // The engines write their trace into the working folder.
    m_previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_home.path()));

    // The seeded login is what automaticLogin() later signs in with. On failure the message
    // carries the process's own error text.
    QVERIFY2(m_services.start({QStringLiteral("--seed-login")}), qPrintable(m_services.errorText()));
    useSettings(m_services.settingsPath());
}

void TestParlaneFakeServices::cleanupTestCase()
{
    // The variable has to go before the reload, or the reload would pick up the services' file
    // again.
    qunsetenv("PARLANE_SETTINGS");
    AppSettings::Reload();
    QDir::setCurrent(m_previousFolder);
}

// Switches the whole test process to another settings file. The variable is set first because
// Reload() acts on its current value. A test that switches to its own file has to switch back for
// the tests after it.
void TestParlaneFakeServices::useSettings(const QString &path)
{
    qputenv("PARLANE_SETTINGS", path.toLocal8Bit());
    AppSettings::Reload();
}

// Checks that the settings file written for the clients leads to the ports the process reports, so
// a wrong address shows up here and not as a timeout in a later test.
void TestParlaneFakeServices::settingsPointAtTheServices()
{
    const QString http = QStringLiteral("http://127.0.0.1:%1").arg(m_services.httpPort());
    const QString ws = QStringLiteral("ws://127.0.0.1:%1").arg(m_services.wsPort());
    QCOMPARE(AppSettings::String(QStringLiteral("update/server")), http);
    QCOMPARE(AppSettings::Value(QStringLiteral("update/allow_loopback_http")).toBool(), true);
    // Checks the decoded length only: 32 bytes is the size of a raw Ed25519 public key.
    QCOMPARE(QByteArray::fromBase64(AppSettings::String(QStringLiteral("update/public_key")).toLatin1()).size(), 32);
    QCOMPARE(AppSettings::String(QStringLiteral("usage/server")), http);
    QCOMPARE(AppSettings::String(QStringLiteral("account/service_url")), http);
    QCOMPARE(AppSettings::String(QStringLiteral("account/login_url")), http);
    QCOMPARE(AppSettings::String(QStringLiteral("account/page_url")), http);
    QCOMPARE(AppSettings::String(QStringLiteral("engines/zr_endpoint")), ws + QStringLiteral("/stream_asropenapi?"));
    QCOMPARE(AppSettings::String(QStringLiteral("engines/pq_endpoint")), ws + QStringLiteral("/v1/ws_standard?"));
    // Only the beginning is compared, since the template goes on with its query parameters.
    QVERIFY(AppSettings::String(QStringLiteral("translate/url_template")).startsWith(http + QStringLiteral("/translate_a?")));
    QCOMPARE(AppSettings::String(QStringLiteral("translate/secret")).size(), 21);

    const QList<QJsonObject> started = m_services.events(QStringLiteral("fake"), QStringLiteral("started"));
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().value(QLatin1String("http_port")).toInt(), int(m_services.httpPort()));
    // The history file behind the seeded login must exist on disk, not just be named in the log.
    QVERIFY(QFile::exists(started.first().value(QLatin1String("seeded_history")).toString()));
}

// Three seconds of audio give the first sentence word by word; the English
// flag marks the start of a new segment.
void TestParlaneFakeServices::zrRecognizer()
{
    ZRASR::QZrSREngine engine;
    engine.SetLanguage(QStringLiteral("en"));
    // The spies are connected before Start() so that no early signal is missed.
    QSignalSpy started(&engine, &ZRASR::QSREngineBase::sessionStarted);
    QSignalSpy recognized(&engine, &ZRASR::QSREngineBase::recognized);
    QSignalSpy errors(&engine, &ZRASR::QSREngineBase::error);
    engine.Start();
    QVERIFY(started.wait(5000));

    // 16 packets of 6400 bytes: the header and 3.2 seconds of PCM.
    const QByteArray stream = Stream(3.2).left(16 * 6400);
    // Stream(3.2) is 44 + 102400 = 102444 bytes. Cutting it to 102400 makes all 16 packets full,
    // at the price of the last 44 bytes of the tone.
    SendInPackets(engine, stream);
    QTRY_COMPARE_WITH_TIMEOUT(recognized.size(), 4, 5000);
    // With this engine the flag is true only on the first result of the sentence. The fourth
    // result repeats the third text and still carries false, so the flag can't be read as "final"
    // here.
    QCOMPARE(Texts(recognized), (QStringList{QStringLiteral("Good|true"), QStringLiteral("Good morning|false"),
                                             QStringLiteral("Good morning everyone|false"),
                                             QStringLiteral("Good morning everyone|false")}));
    engine.SendEnd();

    // The log is written by another process. Waiting for the "closed" event means the connection
    // is over before its events are counted.
    QTRY_VERIFY_WITH_TIMEOUT(!m_services.events(QStringLiteral("zr"), QStringLiteral("closed")).isEmpty(), 5000);
    const QList<QJsonObject> connects = m_services.events(QStringLiteral("zr"), QStringLiteral("connect"));
    QCOMPARE(connects.size(), 1);
    const QJsonObject connection = connects.first();
    QVERIFY(connection.value(QLatin1String("verified")).toBool());
    QVERIFY(connection.value(QLatin1String("sign_ok")).toBool());
    const QJsonObject params = connection.value(QLatin1String("params")).toObject();
    QCOMPARE(params.value(QLatin1String("langType")).toString(), QStringLiteral("en"));
    QCOMPARE(params.value(QLatin1String("rate")).toString(), QStringLiteral("16000"));
    QCOMPARE(params.value(QLatin1String("userid")).toString(), GetDeviceId());
    QVERIFY(params.value(QLatin1String("salt")).toString().startsWith(QLatin1Char('{')));
    // The brace that opens the salt is encoded twice in the URL: "{" becomes "%7B", and its
    // percent sign then becomes "%25", giving "%257B". The check above sees the plain brace
    // because the logged parameters are decoded.
    QVERIFY(connection.value(QLatin1String("url")).toString().contains(QLatin1String("%257B")));
    const int id = connection.value(QLatin1String("conn")).toInt();

    const QList<QJsonObject> headers = m_services.events(QStringLiteral("zr"), QStringLiteral("wav_header"));
    QCOMPARE(headers.size(), 1);
    QVERIFY(headers.first().value(QLatin1String("riff")).toBool());
    QCOMPARE(headers.first().value(QLatin1String("rate")).toInt(), 16000);
    QCOMPARE(headers.first().value(QLatin1String("channels")).toInt(), 1);
    QCOMPARE(headers.first().value(QLatin1String("bits")).toInt(), 16);
    QCOMPARE(headers.first().value(QLatin1String("hex")).toString(),
             QString::fromLatin1(ZRASR::WavHeader().toHex()));

    // Narrowed to this connection's id, so the packet count can't include audio from another one.
    const QList<QJsonObject> audio = FakeServicesProcess::ofConnection(m_services.events(QStringLiteral("zr"), QStringLiteral("audio")), id);
    QCOMPARE(audio.size(), 16);
    QCOMPARE(Values(audio, "bytes"), QVector<int>(16, 6400).toList());
    QCOMPARE(audio.first().value(QLatin1String("header_bytes")).toInt(), 44);
    // The header travels inside the first packet, so the PCM total is 102400 - 44 = 102356 bytes.
    QCOMPARE(audio.last().value(QLatin1String("pcm_total")).toInt(), 16 * 6400 - 44);
    // The tone repeats every 400 samples and touches its peak in each repeat. Even the first
    // packet, with 6356 bytes or 3178 samples of PCM, holds several repeats, so each packet's peak
    // must come out near 8000. Swapped bytes or samples shifted by one byte would miss the
    // tolerance of 50.
    for (const QJsonObject &packet : audio)
        QVERIFY(qAbs(packet.value(QLatin1String("peak")).toInt() - kAmplitude) < 50);

    const QList<QJsonObject> ends = m_services.events(QStringLiteral("zr"), QStringLiteral("end"));
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends.first().value(QLatin1String("binary")).toBool(), false);
    // As many results were sent as the engine emitted, so none was lost on the way and the end
    // message brought no extra one.
    QCOMPARE(m_services.events(QStringLiteral("zr"), QStringLiteral("result")).size(), 4);
    // The error signal also carries informational messages, so an emission is accepted if its
    // level is EL_Info.
    QVERIFY(errors.isEmpty() || errors.first().at(1).value<ASRErrorLevel>() == EL_Info);
}

// The second engine: 1280-byte packets, a binary end message and results
// flagged final; the end brings the final of the unfinished sentence.
void TestParlaneFakeServices::pqRecognizer()
{
    // The factory returns the plain interface, while QSignalSpy needs the QObject base that
    // declares the signals; hence the cast. The unique_ptr keeps ownership and the cast pointer
    // only borrows.
    const std::unique_ptr<ZRASR::ISREngine> created = CreateEngine(QStringLiteral("PQASR"));
    auto *engine = dynamic_cast<ZRASR::QSREngineBase *>(created.get());
    QVERIFY(engine);
    engine->SetLanguage(QStringLiteral("zh-CHS"));
    QCOMPARE(engine->GetPacketSize(), 1280);
    QSignalSpy started(engine, &ZRASR::QSREngineBase::sessionStarted);
    QSignalSpy recognized(engine, &ZRASR::QSREngineBase::recognized);
    engine->Start();
    QVERIFY(started.wait(5000));

    SendInPackets(*engine, Stream(4.0));
    // Five results must be in before the end is sent. The sixth is caused by the end message, and
    // sending it early would blur which results came from the audio alone.
    QTRY_COMPARE_WITH_TIMEOUT(recognized.size(), 5, 5000);
    engine->SendEnd();
    QTRY_COMPARE_WITH_TIMEOUT(recognized.size(), 6, 5000);
    QCOMPARE(Texts(recognized), (QStringList{QStringLiteral("大家|false"), QStringLiteral("大家早上|false"),
                                             QStringLiteral("大家早上好|false"), QStringLiteral("大家早上好|true"),
                                             QStringLiteral("欢迎|false"), QStringLiteral("欢迎|true")}));

    QTRY_VERIFY_WITH_TIMEOUT(!m_services.events(QStringLiteral("pq"), QStringLiteral("closed")).isEmpty(), 5000);
    const QList<QJsonObject> connects = m_services.events(QStringLiteral("pq"), QStringLiteral("connect"));
    QCOMPARE(connects.size(), 1);
    QVERIFY(connects.first().value(QLatin1String("verified")).toBool());
    QVERIFY(connects.first().value(QLatin1String("checksum_ok")).toBool());
    // The client's "zh-CHS" reaches this service shortened to "zh".
    QCOMPARE(connects.first().value(QLatin1String("language")).toString(), QStringLiteral("zh"));

    const QList<QJsonObject> audio = m_services.events(QStringLiteral("pq"), QStringLiteral("audio"));
    // Division rounded up: 128000 + 44 = 128044 bytes fill 100 packets of 1280 and leave 44 bytes,
    // so 101 packets are expected.
    const int packets = (4 * kBytesPerSecond + 44 + 1279) / 1280;
    QCOMPARE(audio.size(), packets);
    // The last packet is left out of the comparison because it holds only the remaining 44 bytes.
    QCOMPARE(Values(audio.mid(0, packets - 1), "bytes"), QVector<int>(packets - 1, 1280).toList());
    QCOMPARE(audio.last().value(QLatin1String("pcm_total")).toInt(), 4 * kBytesPerSecond);

    const QList<QJsonObject> ends = m_services.events(QStringLiteral("pq"), QStringLiteral("end"));
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends.first().value(QLatin1String("binary")).toBool(), true);
    QCOMPARE(ends.first().value(QLatin1String("message")).toString(), QStringLiteral(R"({"end":"true"})"));
}

// A client with the wrong secret is refused with an error the engine knows.
void TestParlaneFakeServices::badSignatureIsRefused()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("wrong.ini"));
    // Works on a copy, so the settings file the other tests use keeps the right secret.
    QVERIFY(QFile::copy(m_services.settingsPath(), path));
    // QFile::copy() takes over the permissions of the source, so the copy is made writable before
    // QSettings changes it.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    {
        // The inner scope matters: QSettings writes its changes out when destroyed, and that has
        // to happen before useSettings() loads the file.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("engines/zr_app_secret"), QStringLiteral("not-the-secret"));
    }
    useSettings(path);

    ZRASR::QZrSREngine engine;
    engine.SetLanguage(QStringLiteral("en"));
    QSignalSpy errors(&engine, &ZRASR::QSREngineBase::error);
    engine.Start();
    // Looks through all emissions, since messages of a lower level may come before the fatal one.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(errors.cbegin(), errors.cend(),
                                         [](const QList<QVariant> &args) {
                                             return args.at(1).value<ASRErrorLevel>() == EL_Fatal
                                                 && args.at(0).toString().contains(QLatin1String("108"));
                                         }),
                             5000);
    // Restored before the log checks, because a failing check returns from the function at once
    // and later tests would then run with the wrong secret.
    useSettings(m_services.settingsPath());

    const QList<QJsonObject> connects = m_services.events(QStringLiteral("zr"), QStringLiteral("connect"));
    // The last connection is the one made here; zrRecognizer() left an earlier, accepted one in
    // the log.
    QVERIFY(!connects.last().value(QLatin1String("verified")).toBool());
    QVERIFY(!connects.last().value(QLatin1String("sign_ok")).toBool());
    // The key is accepted while the signature isn't, which pins the refusal on the changed secret.
    QVERIFY(connects.last().value(QLatin1String("app_key_ok")).toBool());
}

void TestParlaneFakeServices::translation()
{
    ZRASR::QTranslateEngine engine;
    QSignalSpy results(&engine, &ZRASR::QTranslateEngine::onTranslateResult);
    // Holds the characters that break a query when sent unencoded. A bare "&", for example, would
    // end the text after "a".
    const QString tricky = QStringLiteral("a&b=c%d 你好");
    QCOMPARE(engine.Translate(QStringLiteral("Good morning"), QStringLiteral("en"), QStringLiteral("zh-CHS")), 1u);
    QCOMPARE(engine.Translate(tricky, QStringLiteral("en"), QStringLiteral("zh-CHS")), 2u);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 5000);

    // Replies may arrive in either order, so they are matched by the sequence number Translate()
    // returned and not by position.
    QMap<qulonglong, QString> bySeq;
    for (const QList<QVariant> &args : results)
        bySeq.insert(args.at(1).toULongLong(), args.at(0).toString());
    QCOMPARE(bySeq.value(1), QStringLiteral("译:Good morning"));
    QCOMPARE(bySeq.value(2), QStringLiteral("译:") + tricky);

    const QList<QJsonObject> requests = m_services.events(QStringLiteral("translate"), QStringLiteral("request"));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(Values(requests, "n"), (QList<int>{1, 2}));
    QCOMPARE(requests.at(0).value(QLatin1String("text")).toString(), QStringLiteral("Good morning"));
    QCOMPARE(requests.at(1).value(QLatin1String("text")).toString(), tricky);
    for (const QJsonObject &request : requests) {
        QVERIFY(request.value(QLatin1String("verified")).toBool());
        QCOMPARE(request.value(QLatin1String("from")).toString(), QStringLiteral("en"));
        QCOMPARE(request.value(QLatin1String("to")).toString(), QStringLiteral("zh-CHS"));
    }
}

void TestParlaneFakeServices::automaticLogin()
{
    ZRASR::QLoginManager manager;
    QSignalSpy finished(&manager, &ZRASR::QLoginManager::loginFinished);
    // No user action is needed: the login comes from the history that --seed-login prepared in
    // initTestCase().
    manager.AutoLogin();
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).toString(), QString());
    QVERIFY(manager.IsLoggedIn());
    QCOMPARE(manager.GetAccountName(), QStringLiteral("Parlane Tester"));
    QVERIFY(manager.GetCookieQuery().startsWith(QLatin1String("PARLANE_FAKE_SESSION=")));

    manager.Logout();
    // Logout() doesn't wait for the server, so the log is polled until the request has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(m_services.events(QStringLiteral("account"), QStringLiteral("logout")).size(), 1, 5000);
    QVERIFY(m_services.events(QStringLiteral("account"), QStringLiteral("logout")).first()
                .value(QLatin1String("session_ok")).toBool());

    const QList<QJsonObject> logins = m_services.events(QStringLiteral("account"), QStringLiteral("auto_login"));
    QCOMPARE(logins.size(), 1);
    QVERIFY(logins.first().value(QLatin1String("token_ok")).toBool());
    QVERIFY(logins.first().value(QLatin1String("keyfrom_ok")).toBool());

    // Logging out cleared the automatic login: the next start signs nobody in.
    ZRASR::QLoginManager next;
    QSignalSpy nextFinished(&next, &ZRASR::QLoginManager::loginFinished);
    next.AutoLogin();
    // wait() returning false is the success here: no login signal of either outcome came within
    // 300 ms.
    QVERIFY(!nextFinished.wait(300));
}

// The login page's button confirms the ticket; the next poll signs in.
void TestParlaneFakeServices::webLogin()
{
    // automaticLogin() ended logged out, so a sign-in here has to come from the page and not from
    // a remembered login.
    ZRASR::QLoginManager manager;
    QSignalSpy page(&manager, &ZRASR::QLoginManager::getIndexFinished);
    QSignalSpy finished(&manager, &ZRASR::QLoginManager::loginFinished);
    manager.StartLogin(true);
    QVERIFY(page.wait(5000));
    const QUrl pageUrl(page.first().at(0).toString(), QUrl::TolerantMode);
    QCOMPARE(pageUrl.port(), int(m_services.httpPort()));

    // Plays the user's browser: it opens the page the manager announced and then requests the
    // address behind the confirm button.
    QNetworkAccessManager browser;
    std::unique_ptr<QNetworkReply> shown(browser.get(QNetworkRequest(pageUrl)));
    QTRY_VERIFY_WITH_TIMEOUT(shown->isFinished(), 5000);
    QVERIFY(shown->readAll().contains("/login/fake/confirm"));
    QUrl confirmUrl(QStringLiteral("http://127.0.0.1:%1/login/fake/confirm").arg(m_services.httpPort()));
    // The pci value is taken from the page's own URL, which ties the confirmation to the ticket
    // this manager is polling for.
    confirmUrl.setQuery(QUrlQuery{{QStringLiteral("pci"), QUrlQuery(pageUrl).queryItemValue(QStringLiteral("pci"))}});
    std::unique_ptr<QNetworkReply> confirmed(browser.get(QNetworkRequest(confirmUrl)));
    QTRY_VERIFY_WITH_TIMEOUT(confirmed->isFinished(), 5000);

    // Allows more time than the other waits, since the login is noticed only at the manager's next
    // poll.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(manager.GetAccountName(), QStringLiteral("Parlane Tester"));

    const QList<QJsonObject> confirms = m_services.events(QStringLiteral("account"), QStringLiteral("login_confirmed"));
    QCOMPARE(confirms.size(), 1);
    QVERIFY(confirms.first().value(QLatin1String("known_ticket")).toBool());
    // Only the last poll has to report the login; those before the confirmation may rightly report
    // none.
    QVERIFY(m_services.events(QStringLiteral("account"), QStringLiteral("poll")).last()
                .value(QLatin1String("login")).toBool());
}

void TestParlaneFakeServices::usageReport()
{
    QNetworkAccessManager manager;
    SendUsageLog(manager, SessionStartParams({false, QStringLiteral("en"), QStringLiteral("zh-CHS"), false}));
    QTRY_COMPARE_WITH_TIMEOUT(m_services.events(QStringLiteral("usage"), QStringLiteral("report")).size(), 1, 5000);

    const QJsonObject report = m_services.events(QStringLiteral("usage"), QStringLiteral("report")).first();
    // The order of the parameters is checked through the "pairs" array, because a QJsonObject
    // sorts its keys and would lose it.
    QStringList keys;
    const QJsonArray pairs = report.value(QLatin1String("pairs")).toArray();
    for (const QJsonValue &pair : pairs)
        keys << pair.toArray().at(0).toString();
    QCOMPARE(keys, (QStringList{QStringLiteral("rnd"), QStringLiteral("ver"), QStringLiteral("id"), QStringLiteral("action"),
                                QStringLiteral("type"), QStringLiteral("le"), QStringLiteral("from")}));
    const QJsonObject query = report.value(QLatin1String("query")).toObject();
    QCOMPARE(query.value(QLatin1String("ver")).toString(), GetFileVersion());
    QCOMPARE(query.value(QLatin1String("id")).toString(), GetDeviceId());
    // Source and target language are joined by "2", so "en" and "zh-CHS" become "en2zh-CHS".
    QCOMPARE(query.value(QLatin1String("le")).toString(), QStringLiteral("en2zh-CHS"));
}

void TestParlaneFakeServices::noNewerVersion()
{
    RecordingUpdate update;
    QSignalSpy stopped(&update, &QUpdate::stop);
    update.CheckUpdate();
    // Waiting for the manifest request first proves that the check took place; without it, the
    // silence tested below would mean nothing.
    QTRY_COMPARE_WITH_TIMEOUT(m_services.events(QStringLiteral("update"), QStringLiteral("manifest")).size(), 1, 5000);
    // Leaves the updater time to act on the manifest, so that a wrong download or stop signal
    // would show up in the checks.
    QTest::qWait(300);
    QVERIFY(stopped.isEmpty());
    QVERIFY(update.warnings.isEmpty());
    QVERIFY(m_services.events(QStringLiteral("update"), QStringLiteral("installer")).isEmpty());
}

// A second instance publishes a newer version: the updater downloads it,
// verifies the signature with the key from the settings and starts it.
void TestParlaneFakeServices::offeredUpdateIsInstalled()
{
    FakeServicesProcess offering;
    // The fake installer writes this file when it runs, which lets the test see that it was
    // started and not just downloaded.
    const QString marker = QDir(offering.folder()).filePath(QStringLiteral("installed.txt"));
    QVERIFY2(offering.start({QStringLiteral("--offer-update"), QStringLiteral("9.9.9.9"),
                             QStringLiteral("--installer-marker"), marker}),
             qPrintable(offering.errorText()));
    // The second instance comes with its own settings, so the updater has to be switched to them
    // before it is created and asked to check.
    useSettings(offering.settingsPath());

    RecordingUpdate update;
    QSignalSpy stopped(&update, &QUpdate::stop);
    update.CheckUpdate();
    // The stop signal stands for the updater asking the application to quit. The time covers
    // fetching the manifest, the installer and its signature.
    QVERIFY(stopped.wait(10000));
    QVERIFY(update.warnings.isEmpty());
    useSettings(m_services.settingsPath());

    const QString installer = GetUserDataFolder() + QStringLiteral("updates/ParlaneSetup-9.9.9.9.run");
    // The installer runs as a separate process, so the marker is polled; ReadText() gives an empty
    // string until it exists. The text includes the installer's path, which proves that the
    // downloaded file is the one that ran.
    QTRY_COMPARE_WITH_TIMEOUT(ReadText(marker), QStringLiteral("installer 9.9.9.9 ran: ") + installer, 5000);
    QCOMPARE(offering.events(QStringLiteral("update"), QStringLiteral("installer")).size(), 1);
    QCOMPARE(offering.events(QStringLiteral("update"), QStringLiteral("signature")).size(), 1);
    QVERIFY(offering.stop());
}

// Ends the shared process and reads its log afterwards: the last entry must be the "stopped"
// event, so the process shut down in order and wasn't cut off.
void TestParlaneFakeServices::stopsOnSigterm()
{
    QVERIFY(m_services.stop());
    const QList<QJsonObject> events = m_services.events();
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.last().value(QLatin1String("event")).toString(), QStringLiteral("stopped"));
    // Covers the whole run: no client in any of the tests asked the HTTP service for a path it
    // doesn't know.
    QVERIFY(m_services.events(QStringLiteral("http"), QStringLiteral("not_found")).isEmpty());
}

// Supplies main() with the application object whose event loop the signals, sockets and timed
// waits depend on. The .moc include is needed because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(TestParlaneFakeServices)
#include "tst_parlanefakeservices.moc"
