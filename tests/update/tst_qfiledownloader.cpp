/*
 * Drives QFileDownloader against a local HTTP server and checks what it reports and what it leaves
 * on disk. Each test prepares a server answer and a target path, attaches a spy to
 * downloadFinished, calls Download and waits in the event loop. The signal carries a success flag
 * and then a text: the target path on success, an error text on failure. The server is shared by
 * the tests, while the temporary folder is replaced before each one.
 */
#include "FakeHttpServer.h"
#include "QFileDownloader.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives a marker text for a file that cannot be opened, so that a missing file is not mistaken for
// an empty one.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed QVERIFY here returns from this helper only; the test is marked as failed, but its
// caller runs on.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

FakeHttpResponse Answer(int status, const QByteArray &body,
                        const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    FakeHttpResponse response;
    response.status = status;
    response.contentType = "application/octet-stream";
    response.body = body;
    response.headers = headers;
    return response;
}

} // namespace

class tst_QFileDownloader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void downloadWritesTheWholeBody();
    void failedTransferKeepsTheOldFile_data();
    void failedTransferKeepsTheOldFile();
    void refusedConnection();
    void unwritableTargetIsAFailure();
    void nullUrlDoesNothing();

private:
    FakeHttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_QFileDownloader::init()
{
    // Runs before every test and every data row, so the server is started only while it has no
    // port yet.
    if (!m_server.port())
        QVERIFY(m_server.listen());
    // Replacing the pointer deletes the previous folder with its files, so no target is left over
    // from an earlier row.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_QFileDownloader::downloadWritesTheWholeBody()
{
    QByteArray body(3 * 1024 * 1024, '\0');
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 7);
    m_server.setResponse(QStringLiteral("/dl/setup.bin"), Answer(200, body));

    const QString path = m_dir->filePath(QStringLiteral("setup.bin"));
    // The old file is shorter than the new body and has to be replaced completely.
    WriteFile(path, "an older installer");

    QFileDownloader downloader;
    // The spy must exist before Download is called, or an early signal would be missed.
    QSignalSpy finished(&downloader, &QFileDownloader::downloadFinished);
    downloader.Download(m_server.url(QStringLiteral("/dl/setup.bin")).toString(), path);

    QVERIFY(finished.wait(10000));
    // wait() returns at the first signal, so the count is checked separately to catch a doubled
    // one.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(finished.at(0).at(1).toString(), path);
    QCOMPARE(ReadFile(path), body);
    QCOMPARE(m_server.requestsTo(QStringLiteral("/dl/setup.bin")).count(), 1);
    QCOMPARE(m_server.requestsTo(QStringLiteral("/dl/setup.bin")).at(0).method, QByteArray("GET"));
}

void tst_QFileDownloader::failedTransferKeepsTheOldFile_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("401") << 401 << QStringLiteral("下载失败：身份验证失败！");
    QTest::newRow("403") << 403 << QStringLiteral("下载失败：下载被拒绝！");
    QTest::newRow("404") << 404 << QStringLiteral("下载失败：未找到下载内容！");
    QTest::newRow("405") << 405 << QStringLiteral("下载失败：禁止下载！");
    QTest::newRow("503") << 503 << QStringLiteral("下载失败：服务不可用！");
    // Codes outside the table fail with an empty text.
    QTest::newRow("409") << 409 << QString();
    QTest::newRow("500") << 500 << QString();
    // A redirect is not followed, and its page is not the file.
    QTest::newRow("302") << 302 << QString();
}

void tst_QFileDownloader::failedTransferKeepsTheOldFile()
{
    QFETCH(int, status);
    QFETCH(QString, text);

    const QString urlPath = QStringLiteral("/dl/fail%1.bin").arg(status);
    // Every row gets the Location header, but it matters only for 302. The error page is a real
    // body, so writing it to the target would change the old file.
    m_server.setResponse(urlPath, Answer(status, "<html>error page</html>",
                                         {{"Location", m_server.url(QStringLiteral("/elsewhere")).toEncoded()}}));
    const QString path = m_dir->filePath(QStringLiteral("setup.bin"));
    WriteFile(path, "an older installer");

    QFileDownloader downloader;
    QSignalSpy finished(&downloader, &QFileDownloader::downloadFinished);
    downloader.Download(m_server.url(urlPath).toString(), path);

    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(0).at(1).toString(), text);
    QCOMPARE(ReadFile(path), QByteArray("an older installer"));
    // A followed redirect would have left a request for this path on the server.
    QVERIFY(m_server.requestsTo(QStringLiteral("/elsewhere")).isEmpty());
}

void tst_QFileDownloader::refusedConnection()
{
    // A port that was free a moment ago: nobody listens there now.
    QTcpServer probe;
    // No port is given, so the system picks a free one.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // Read before close(), because a closed server reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();

    const QString path = m_dir->filePath(QStringLiteral("setup.bin"));
    QFileDownloader downloader;
    QSignalSpy finished(&downloader, &QFileDownloader::downloadFinished);
    downloader.Download(QStringLiteral("http://127.0.0.1:%1/setup.bin").arg(port), path);

    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("下载失败：访问被拒绝！"));
    // No old file was written here, so a failed transfer must not create even an empty one.
    QVERIFY(!QFile::exists(path));
}

void tst_QFileDownloader::unwritableTargetIsAFailure()
{
    m_server.setResponse(QStringLiteral("/dl/setup.bin"), Answer(200, "installer"));
    // The parent "folder" is a plain file, so the target cannot be created.
    const QString blocker = m_dir->filePath(QStringLiteral("not-a-folder"));
    WriteFile(blocker, "x");
    const QString path = blocker + QStringLiteral("/setup.bin");

    QFileDownloader downloader;
    QSignalSpy finished(&downloader, &QFileDownloader::downloadFinished);
    downloader.Download(m_server.url(QStringLiteral("/dl/setup.bin")).toString(), path);

    QVERIFY(finished.wait(10000));
    // The transfer itself succeeds and only the writing fails, so this also guards against one
    // signal for each of the two.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(finished.at(0).at(1).toString(), QFileDownloader::WriteErrorText());
    QCOMPARE(ReadFile(blocker), QByteArray("x"));
}

void tst_QFileDownloader::nullUrlDoesNothing()
{
    // The server keeps requests from earlier tests, which would spoil the check for an empty list
    // below.
    m_server.clearRequests();
    const QString path = m_dir->filePath(QStringLiteral("setup.bin"));
    QFileDownloader downloader;
    QSignalSpy finished(&downloader, &QFileDownloader::downloadFinished);
    downloader.Download(QString(), path);

    // Silence can only be shown by waiting: wait() must run into its 300 ms limit without a
    // signal.
    QVERIFY(!finished.wait(300));
    QVERIFY(!QFile::exists(path));
    QVERIFY(m_server.requests().isEmpty());
}

QTEST_GUILESS_MAIN(tst_QFileDownloader)
#include "tst_qfiledownloader.moc"
