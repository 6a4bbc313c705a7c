/*
 * Runs the update path against a local HTTP server: fetch the manifest, find an installer URL in
 * it, download the installer and its .sig file, check the signature and start the installer.
 * Manifest parsing and the URL rules are also tested alone with tables. The other tests prepare
 * settings and server answers, call CheckUpdate, and then look at the requests received, the
 * recorded warnings and the stop signal. Settings are rebuilt before each test or data row, but
 * the server, the publisher key and the temporary folders last for the whole run, so files left in
 * them carry over.
 */
#include "AppUtils.h"
#include "FakeHttpServer.h"
#include "QFileDownloader.h"
#include "QUpdate.h"
#include "TestSettings.h"
#include "TestSigner.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kManifestPath = QStringLiteral("/apps/update_res/zrASRupdate/zrASRupdate.xml");

// Records warnings instead of showing a modal box.
class RecordingUpdate : public QUpdate
{
public:
    using QUpdate::QUpdate;
    // Texts in the order they were raised; tests poll its length to learn that an update attempt
    // has ended in failure.
    QStringList warnings;

protected:
    void ShowWarning(const QString &text) override { warnings << text; }
};

// Places the version and URL pair on the third element level, where FindUpdateUrl looks. Escaping
// keeps an "&" in the URL from breaking the XML. Both values go in with one arg() call, so percent
// signs inside them, as in "/dl/%2E%2E", are not taken for place markers.
QByteArray Manifest(const QString &version, const QString &url)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<update><product><release>"
                          "<curversion>%1</curversion><url>%2</url>"
                          "</release></product></update>\n")
        .arg(version, url.toHtmlEscaped())
        .toUtf8();
}

FakeHttpResponse Body(const QByteArray &body, const QByteArray &type = "application/octet-stream")
{
    FakeHttpResponse response;
    response.contentType = type;
    response.body = body;
    return response;
}

// Returns empty bytes for a file that does not exist yet, which lets a test poll for a file that
// another process is still to write.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_QUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void findUpdateUrl_data();
    void findUpdateUrl();
    void allowedUrls_data();
    void allowedUrls();

    void checkFetchesTheManifest_data();
    void checkFetchesTheManifest();
    void plainHttpIsRefusedByDefault();
    void nothingIsDownloaded_data();
    void nothingIsDownloaded();

    void installer_data();
    void installer();
    void failedDownloadWarns();
    void installerNeverReplacesUserFiles();
    void installerNeverWritesThroughALink();
    void oversizedManifestMeansNoUpdate();
    void hangingTransfersTimeOut_data();
    void hangingTransfersTimeOut();

private:
    void serveManifest(const QString &version, const QString &url);
    QString installerUrl(const QString &name) const;

    // Stands in for the user's data and config folders during the whole run, so a test that leaves
    // a file there has to remove it if a later one could trip over it.
    QTemporaryDir m_home;
    // Holds files outside the data folder: the markers written by started installers and the
    // target of the link test.
    QTemporaryDir m_work;
    std::unique_ptr<TestSettings> m_settings;
    FakeHttpServer m_server;
    TestSigner m_publisher;
};

void tst_QUpdate::initTestCase()
{
    QVERIFY(m_home.isValid() && m_work.isValid());
    // Set before any test asks for a data folder, so that the updater's files land in the
    // temporary folder and not in the real home.
    qputenv("XDG_DATA_HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit());
    // Must come before init(), which writes the server's port into the settings.
    QVERIFY(m_server.listen());
    QVERIFY(m_publisher.isValid());
    QCOMPARE(GetFileVersion(), QStringLiteral("1.4.0.0"));
}

void tst_QUpdate::init()
{
    // The old settings file restores the environment as it goes: drop it first.
    m_settings.reset();
    m_settings = std::make_unique<TestSettings>();
    m_settings->set(QStringLiteral("update/server"), QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()));
    // The test server speaks plain HTTP, so without this switch CheckUpdate would not send a
    // request at all.
    m_settings->set(QStringLiteral("update/allow_loopback_http"), true);
    m_settings->set(QStringLiteral("update/public_key"), m_publisher.publicKeyBase64());
    m_settings->set(QStringLiteral("app/product"), QStringLiteral("Vosker同传"));
    m_server.setHandler(nullptr);
    // Several tests count requests from zero or look them up by index, so earlier ones must be
    // gone.
    m_server.clearRequests();
}

void tst_QUpdate::serveManifest(const QString &version, const QString &url)
{
    m_server.setResponse(kManifestPath, Body(Manifest(version, url), "application/xml"));
}

QString tst_QUpdate::installerUrl(const QString &name) const
{
    return m_server.url(QStringLiteral("/dl/") + name).toString();
}

void tst_QUpdate::findUpdateUrl_data()
{
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<QString>("expected");

    // The elements a, b and c are levels one to three, so whatever replaces %1 sits inside the
    // third level.
    const QString wrap = QStringLiteral("<a><b><c>%1</c></b></a>");
    QTest::newRow("newer version")
        << wrap.arg("<curversion>1.5.0.0</curversion><url>https://h/s.exe</url>") << "https://h/s.exe";
    QTest::newRow("older version also counts")
        << wrap.arg("<curversion>1.3.0.0</curversion><url>https://h/old.exe</url>") << "https://h/old.exe";
    // The expected value is a null string, not merely an empty one; the test checks the
    // difference.
    QTest::newRow("equal version") << wrap.arg("<curversion>1.4.0.0</curversion><url>https://h/s.exe</url>")
                                   << QString();
    // A comment between the two elements breaks the pair, while plain whitespace, in a row further
    // down, does not.
    QTest::newRow("comment between")
        << wrap.arg("<curversion>1.5.0.0</curversion><!-- x --><url>https://h/s.exe</url>") << QString();
    QTest::newRow("other element between, later pair matches")
        << wrap.arg("<curversion>1.5.0.0</curversion><link>https://h/a.exe</link><url>https://h/b.exe</url>"
                    "<curversion>1.6.0.0</curversion><url>https://h/c.exe</url>")
        << "https://h/c.exe";
    QTest::newRow("url before curversion")
        << wrap.arg("<url>https://h/s.exe</url><curversion>1.5.0.0</curversion>") << QString();
    // An equal version does not end the search, nor does the empty c element; the pair in the
    // second b is still found.
    QTest::newRow("later group")
        << "<a><b><c><curversion>1.4.0.0</curversion><url>https://h/same.exe</url></c></b>"
           "<b><c/><c><curversion>2.0.0.0</curversion><url>https://h/two.exe</url></c></b></a>"
        << "https://h/two.exe";
    QTest::newRow("level one is never looked at")
        << "<a><curversion>1.5.0.0</curversion><url>https://h/s.exe</url></a>" << QString();
    QTest::newRow("level two is never looked at")
        << "<a><b><curversion>1.5.0.0</curversion><url>https://h/s.exe</url></b></a>" << QString();
    QTest::newRow("level four is never looked at")
        << wrap.arg("<d><curversion>1.5.0.0</curversion><url>https://h/s.exe</url></d>") << QString();
    QTest::newRow("text nodes between levels are skipped")
        << "<a>\n text <b>\n <c>\n<curversion>1.5.0.0</curversion><url>https://h/s.exe</url></c></b></a>"
        << "https://h/s.exe";
    QTest::newRow("not xml") << "curversion 1.5.0.0 url https://h/s.exe" << QString();
    QTest::newRow("whitespace between the pair")
        << wrap.arg("<curversion>1.5.0.0</curversion>\n  <url>https://h/s.exe</url>") << "https://h/s.exe";
    QTest::newRow("text between the pair")
        << wrap.arg("<curversion>1.5.0.0</curversion>x<url>https://h/s.exe</url>") << QString();
    // Text is collected through child elements: "1." + "5" + ".0.0" gives 1.5.0.0.
    QTest::newRow("nested text counts")
        << wrap.arg("<curversion>1.<i>5</i>.0.0</curversion><url>https://h/<i>s</i>.exe</url>")
        << "https://h/s.exe";
    // The closing tag of a is missing. The pair is complete by then, but a document that is not
    // well formed yields nothing.
    QTest::newRow("broken after the pair")
        << "<a><b><c><curversion>1.5.0.0</curversion><url>https://h/s.exe</url></c></b>" << QString();
    // Extreme nesting must neither crash the parser nor exhaust the stack.
    const QString deep = QStringLiteral("<d>").repeated(50000) + QStringLiteral("</d>").repeated(50000);
    QTest::newRow("fifty thousand levels") << QStringLiteral("<a>%1</a>").arg(deep) << QString();
    // The same pair is found when it stands alone, so here the depth beside it is what makes the
    // whole manifest be refused.
    QTest::newRow("deep beside a pair")
        << wrap.arg("<curversion>1.5.0.0</curversion><url>https://h/s.exe</url>" + deep) << QString();
    // Three levels from the wrapper plus thirteen d elements make sixteen, a depth that must still
    // be accepted.
    QTest::newRow("sixteen levels beside a pair")
        << wrap.arg("<curversion>1.5.0.0</curversion><url>https://h/s.exe</url>"
                    + QStringLiteral("<d>").repeated(13) + QStringLiteral("</d>").repeated(13))
        << "https://h/s.exe";
    QTest::newRow("empty") << QString() << QString();
}

void tst_QUpdate::findUpdateUrl()
{
    QFETCH(QString, manifest);
    QFETCH(QString, expected);

    const QString url = QUpdate::FindUpdateUrl(manifest);
    QCOMPARE(url, expected);
    // QString treats null and empty as equal, so the comparison above cannot tell them apart.
    QCOMPARE(url.isNull(), expected.isNull());
}

void tst_QUpdate::allowedUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("loopbackHttp");
    QTest::addColumn<bool>("expected");

    QTest::newRow("https") << "https://update.example/s.exe" << false << true;
    QTest::newRow("HTTPS scheme case") << "HTTPS://update.example/s.exe" << false << true;
    QTest::newRow("http") << "http://update.example/s.exe" << false << false;
    QTest::newRow("http loopback, not allowed") << "http://127.0.0.1:8080/s.exe" << false << false;
    QTest::newRow("http loopback, allowed") << "http://127.0.0.1:8080/s.exe" << true << true;
    QTest::newRow("http localhost, allowed") << "http://localhost/s.exe" << true << true;
    QTest::newRow("http ::1, allowed") << "http://[::1]/s.exe" << true << true;
    // The switch opens plain HTTP for loopback hosts only; other names and private network
    // addresses, as in the next row, stay refused.
    QTest::newRow("http elsewhere, loopback allowed") << "http://update.example/s.exe" << true << false;
    QTest::newRow("http private net, loopback allowed") << "http://192.168.1.2/s.exe" << true << false;
    // The loopback exception covers http alone, not other schemes on the same host.
    QTest::newRow("ftp loopback") << "ftp://127.0.0.1/s.exe" << true << false;
    QTest::newRow("file") << "file:///tmp/s.exe" << true << false;
    // The scheme is fine, but three slashes leave the host empty.
    QTest::newRow("no host") << "https:///s.exe" << false << false;
    QTest::newRow("relative") << "/dl/s.exe" << true << false;
}

void tst_QUpdate::allowedUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, loopbackHttp);
    QFETCH(bool, expected);

    // Replaces the value that init() has set for this row.
    m_settings->set(QStringLiteral("update/allow_loopback_http"), loopbackHttp);
    QCOMPARE(QUpdate::IsAllowedUrl(QUrl(url)), expected);
}

void tst_QUpdate::checkFetchesTheManifest_data()
{
    QTest::addColumn<QString>("manifestPath");

    // A null path selects the default constructor, which has to ask for kManifestPath.
    QTest::newRow("Parlane") << QString();
    QTest::newRow("another program's manifest")
        << QStringLiteral("/apps/update_res/zrASRupdate/zrASRLiveupdate.xml");
}

void tst_QUpdate::checkFetchesTheManifest()
{
    QFETCH(QString, manifestPath);

    std::unique_ptr<RecordingUpdate> update = manifestPath.isNull()
        ? std::make_unique<RecordingUpdate>()
        : std::make_unique<RecordingUpdate>(manifestPath, QStringLiteral("Vosker同传现场端"));
    // Watches the server rather than the updater, since only the request matters here and not what
    // follows from the answer.
    QSignalSpy received(&m_server, &FakeHttpServer::requestReceived);
    update->CheckUpdate();

    QVERIFY(received.wait(5000));
    const FakeHttpRequest request = received.at(0).at(0).value<FakeHttpRequest>();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, manifestPath.isNull() ? kManifestPath : manifestPath);
}

void tst_QUpdate::plainHttpIsRefusedByDefault()
{
    // Undoes the switch from init(). The manifest served next offers a newer version, so a request
    // that slipped through would lead to further steps.
    m_settings->set(QStringLiteral("update/allow_loopback_http"), false);
    serveManifest(QStringLiteral("1.5.0.0"), installerUrl(QStringLiteral("setup-refused.sh")));

    RecordingUpdate update;
    QSignalSpy stop(&update, &QUpdate::stop);
    update.CheckUpdate();
    QTest::qWait(300);
    // The refusal is silent: no request, no warning and no stop signal.
    QVERIFY(m_server.requests().isEmpty());
    QVERIFY(update.warnings.isEmpty());
    QCOMPARE(stop.count(), 0);
}

void tst_QUpdate::nothingIsDownloaded_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");

    QTest::newRow("same version") << "1.4.0.0" << "/dl/setup.sh";
    QTest::newRow("plain http elsewhere") << "1.5.0.0" << "http://update.invalid/setup.sh";
    QTest::newRow("ftp") << "1.5.0.0" << "ftp://127.0.0.1/setup.sh";
    // From here on the last path segment gives no usable file name: it is empty, "." or "..", or
    // becomes one of these or "x/.." once percent-decoded.
    QTest::newRow("no file name") << "1.5.0.0" << "/dl/";
    QTest::newRow("dot") << "1.5.0.0" << "/dl/.";
    QTest::newRow("dot dot") << "1.5.0.0" << "/dl/..";
    QTest::newRow("encoded dot dot") << "1.5.0.0" << "/dl/%2E%2E";
    QTest::newRow("encoded slash") << "1.5.0.0" << "/dl/x%2F..";
}

void tst_QUpdate::nothingIsDownloaded()
{
    QFETCH(QString, version);
    QFETCH(QString, url);

    // Rows starting with a slash get the server's scheme, host and port, which are known only at
    // run time. The parts are joined as strings, so that dot segments and percent codes reach the
    // manifest exactly as written.
    if (url.startsWith(QLatin1Char('/')))
        url = m_server.url(QStringLiteral("/")).toString(QUrl::RemovePath) + url;
    serveManifest(version, url);

    RecordingUpdate update;
    QSignalSpy stop(&update, &QUpdate::stop);
    QSignalSpy received(&m_server, &FakeHttpServer::requestReceived);
    update.CheckUpdate();
    QVERIFY(received.wait(5000));
    // The manifest has been requested by now; the extra time would let a wrongly started download
    // show up as a second request.
    QTest::qWait(300);

    QCOMPARE(m_server.requests().count(), 1);
    QCOMPARE(m_server.requests().at(0).path, kManifestPath);
    QVERIFY(update.warnings.isEmpty());
    QCOMPARE(stop.count(), 0);
}

void tst_QUpdate::installer_data()
{
    QTest::addColumn<QString>("case_");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("warning");

    QTest::newRow("good signature") << "good" << true << QString();
    QTest::newRow("tampered installer") << "tampered" << false << QUpdate::SignatureErrorText();
    QTest::newRow("missing signature") << "missing" << false << QUpdate::SignatureErrorText();
    QTest::newRow("other publisher's key") << "wrongkey" << false << QUpdate::SignatureErrorText();
    QTest::newRow("truncated signature") << "short" << false << QUpdate::SignatureErrorText();
    QTest::newRow("no key configured") << "nokey" << false << QUpdate::SignatureErrorText();
    // This one passes the signature check and fails only at the start, hence the different text.
    QTest::newRow("signed but cannot start") << "unstartable" << false << QUpdate::StartErrorText();
}

void tst_QUpdate::installer()
{
    QFETCH(QString, case_);
    QFETCH(bool, started);
    QFETCH(QString, warning);

    // The case is part of the name, so each row has its own URLs, target file and marker, and
    // leftovers of one row cannot satisfy another.
    const QString name = QStringLiteral("setup-%1.sh").arg(case_);
    const QString marker = m_work.filePath(QStringLiteral("started-%1").arg(case_));
    // The installer is a script of this test: it records its argument.
    QByteArray script = "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker.toUtf8() + "'\n";
    // The system cannot run a script whose interpreter does not exist. The line is added before
    // signing, so the signature still fits.
    if (case_ == QLatin1String("unstartable"))
        script = "#!/nonexistent/interpreter\n" + script;
    // Signed before the tampering below, so in that row the signature covers only the shorter
    // script.
    QByteArray signature = m_publisher.sign(script);

    if (case_ == QLatin1String("tampered")) {
        script += "echo tampered\n";
    } else if (case_ == QLatin1String("wrongkey")) {
        const TestSigner other;
        // A well-formed signature over the right bytes, wrong only in its key.
        signature = other.sign(script);
    } else if (case_ == QLatin1String("short")) {
        signature.chop(1);
    } else if (case_ == QLatin1String("nokey")) {
        m_settings->remove(QStringLiteral("update/public_key"));
    }

    serveManifest(QStringLiteral("1.5.0.0"), installerUrl(name));
    m_server.setResponse(QStringLiteral("/dl/") + name, Body(script));
    // Without an answer registered for the .sig path, the download of the signature fails.
    if (case_ != QLatin1String("missing"))
        m_server.setResponse(QStringLiteral("/dl/") + name + QStringLiteral(".sig"), Body(signature));

    RecordingUpdate update;
    QSignalSpy stop(&update, &QUpdate::stop);
    update.CheckUpdate();

    // The expected target: the last segment of the URL inside the "updates" folder.
    const QString path = GetUserDataFolder() + QStringLiteral("updates/") + name;
    if (started) {
        QTRY_COMPARE_WITH_TIMEOUT(stop.count(), 1, 10000);
        // The script writes its first argument to the marker, so this proves both that it ran and
        // that it was given its own path. It is a separate process and may finish after stop was
        // emitted, hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(marker), path.toUtf8(), 10000);
        QVERIFY(update.warnings.isEmpty());
        const QFileInfo info(path);
        // permission() is true only if all the given flags are set, so the owner must be able to
        // read, write and execute.
        QVERIFY(info.permission(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The mask must come out as zero: neither the group nor others get any access to the
        // installer.
        QVERIFY(!(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                        | QFileDevice::ReadOther | QFileDevice::WriteOther
                                        | QFileDevice::ExeOther)));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(update.warnings.count(), 1, 10000);
        QCOMPARE(update.warnings.at(0), warning);
        // Leaves time for a late stop signal or a marker from an installer that was started
        // despite the warning.
        QTest::qWait(200);
        QCOMPARE(stop.count(), 0);
        QVERIFY(!QFile::exists(marker));
        // An installer that fails the signature check is removed again, while one that was
        // verified but could not start stays on disk.
        if (case_ != QLatin1String("unstartable"))
            QVERIFY(!QFile::exists(path));
    }
    // If a file is there, it must belong to a verified row and hold exactly the signed bytes.
    if (QFile::exists(path)) {
        QVERIFY(started || case_ == QLatin1String("unstartable"));
        QCOMPARE(ReadFile(path), script);
    }

    const QList<FakeHttpRequest> requests = m_server.requests();
    // Manifest, installer and signature are requested in this order in every row, even when no key
    // is configured.
    QCOMPARE(requests.count(), 3);
    QCOMPARE(requests.at(1).path, QStringLiteral("/dl/") + name);
    QCOMPARE(requests.at(2).path, QStringLiteral("/dl/") + name + QStringLiteral(".sig"));
}

void tst_QUpdate::failedDownloadWarns()
{
    const QString name = QStringLiteral("setup-gone.sh");
    // No answer is registered for this installer, so the server reports it as not found.
    serveManifest(QStringLiteral("1.5.0.0"), installerUrl(name));

    RecordingUpdate update;
    QSignalSpy stop(&update, &QUpdate::stop);
    update.CheckUpdate();

    QTRY_COMPARE_WITH_TIMEOUT(update.warnings.count(), 1, 10000);
    QCOMPARE(update.warnings.at(0), QStringLiteral("下载失败：未找到下载内容！"));
    QCOMPARE(stop.count(), 0);
    QVERIFY(!QFile::exists(GetUserDataFolder() + name));
    QVERIFY(!QFile::exists(GetUserDataFolder() + QStringLiteral("updates/") + name));
    // Only the manifest and the installer: after a failed download the signature is not requested.
    QCOMPARE(m_server.requests().count(), 2);
}

void tst_QUpdate::installerNeverReplacesUserFiles()
{
    const QString history = GetUserDataFolder() + QStringLiteral("loginhistory.dat");
    QFile file(history);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("the user's history");
    file.close();

    // The manifest names the installer like an existing file of the user. Only the "updates"
    // subfolder keeps the two apart.
    serveManifest(QStringLiteral("1.5.0.0"), installerUrl(QStringLiteral("loginhistory.dat")));
    // No .sig answer is registered, so the attempt ends with the signature warning and the cleanup
    // must hit the downloaded copy, not the user's file.
    m_server.setResponse(QStringLiteral("/dl/loginhistory.dat"), Body("unsigned bytes"));

    RecordingUpdate update;
    update.CheckUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(update.warnings.count(), 1, 10000);
    QCOMPARE(update.warnings.at(0), QUpdate::SignatureErrorText());
    QCOMPARE(ReadFile(history), QByteArray("the user's history"));
    QVERIFY(!QFile::exists(GetUserDataFolder() + QStringLiteral("updates/loginhistory.dat")));
    QFile::remove(history);
}

void tst_QUpdate::installerNeverWritesThroughALink()
{
    const QString target = m_work.filePath(QStringLiteral("link-target"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("kept");
    file.close();
    // The folder may not exist yet if this test runs alone, and the link needs it.
    QVERIFY(QDir().mkpath(GetUserDataFolder() + QStringLiteral("updates")));
    const QString link = GetUserDataFolder() + QStringLiteral("updates/setup-link.sh");
    // Creating a link fails when the name is already taken, for instance by an earlier run of this
    // test.
    QFile::remove(link);
    QVERIFY(QFile::link(target, link));

    serveManifest(QStringLiteral("1.5.0.0"), installerUrl(QStringLiteral("setup-link.sh")));
    m_server.setResponse(QStringLiteral("/dl/setup-link.sh"), Body("downloaded"));

    RecordingUpdate update;
    update.CheckUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(update.warnings.count(), 1, 10000);
    // The write error, not the signature error, shows that the attempt stopped at the target
    // itself.
    QCOMPARE(update.warnings.at(0), QFileDownloader::WriteErrorText());
    QCOMPARE(ReadFile(target), QByteArray("kept"));
    // The data folder outlives this test, so the link must not stay at an installer path.
    QFile::remove(link);
}

void tst_QUpdate::oversizedManifestMeansNoUpdate()
{
    m_settings->set(QStringLiteral("update/max_manifest_bytes"), 4096);
    QByteArray manifest = Manifest(QStringLiteral("1.5.0.0"), installerUrl(QStringLiteral("setup-big.sh")));
    // The tag "<update>" is 8 characters long, so the 5000 spaces go right behind it, where XML
    // allows them. The manifest stays valid and is refused only because it exceeds 4096 bytes.
    manifest.insert(manifest.indexOf("<update>") + 8, QByteArray(5000, ' '));
    m_server.setResponse(kManifestPath, Body(manifest, "application/xml"));
    m_server.setResponse(QStringLiteral("/dl/setup-big.sh"), Body("x"));

    RecordingUpdate update;
    QSignalSpy received(&m_server, &FakeHttpServer::requestReceived);
    update.CheckUpdate();
    QVERIFY(received.wait(5000));
    QTest::qWait(300);
    // A second request would mean that the installer was fetched from a manifest over the limit.
    QCOMPARE(m_server.requests().count(), 1);
    QVERIFY(update.warnings.isEmpty());
}

void tst_QUpdate::hangingTransfersTimeOut_data()
{
    QTest::addColumn<QString>("hanging");
    QTest::addColumn<QString>("warning");

    QTest::newRow("installer") << "installer" << QFileDownloader::ErrorText(QNetworkReply::TimeoutError);
    // A signature that times out is reported like a bad one, not as a download failure.
    QTest::newRow("signature") << "signature" << QUpdate::SignatureErrorText();
}

void tst_QUpdate::hangingTransfersTimeOut()
{
    QFETCH(QString, hanging);
    QFETCH(QString, warning);

    // Both limits are lowered to 300 ms so that the hanging transfer ends well within the 10
    // seconds of polling below.
    m_settings->set(QStringLiteral("update/timeout_ms"), 300);
    m_settings->set(QStringLiteral("update/download_timeout_ms"), 300);
    const QString name = QStringLiteral("setup-hang-%1.sh").arg(hanging);
    serveManifest(QStringLiteral("1.5.0.0"), installerUrl(name));
    FakeHttpResponse never;
    never.hang = true;
    const QByteArray script = "#!/bin/sh\n";
    // Exactly one of the two answers hangs in each row; the other is complete and correct, so the
    // timeout is the only reason to fail.
    m_server.setResponse(QStringLiteral("/dl/") + name, hanging == QLatin1String("installer") ? never : Body(script));
    m_server.setResponse(QStringLiteral("/dl/") + name + QStringLiteral(".sig"),
                         hanging == QLatin1String("signature") ? never : Body(m_publisher.sign(script)));

    RecordingUpdate update;
    QSignalSpy stop(&update, &QUpdate::stop);
    update.CheckUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(update.warnings.count(), 1, 10000);
    QCOMPARE(update.warnings.at(0), warning);
    QCOMPARE(stop.count(), 0);
    // Holds for the signature row too, where the installer itself had arrived in full.
    QVERIFY(!QFile::exists(GetUserDataFolder() + QStringLiteral("updates/") + name));
}

QTEST_MAIN(tst_QUpdate)
#include "tst_qupdate.moc"
