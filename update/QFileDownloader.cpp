/*
 * Downloads one URL into memory and commits it to disk as a whole. Download() opens the QSaveFile
 * first, so an unwritable path fails before any request is sent, then starts the transfer with an
 * idle limit and an overall deadline. OnDownLoadFinished() sorts the outcome into time-out,
 * network error, unsuitable HTTP status, write error or success. Failures pass through Fail(), and
 * each path clears the open file and m_running before it emits downloadFinished().
 */
#include "QFileDownloader.h"

#include "AppSettings.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int kDefaultIdleTimeoutMs = 30000;
constexpr int kDefaultTimeoutMs = 600000;

} // namespace

QFileDownloader::QFileDownloader() = default;

QFileDownloader::~QFileDownloader() = default;

void QFileDownloader::Download(const QString &url, const QString &path)
{
    if (url.isNull() || m_running)
        return;
    // Stays set until the result is emitted, also on the early failure below, so a second call
    // made before that queued report arrives is ignored too.
    m_running = true;
    m_path = path;
    m_timedOut = false;

    // QSaveFile writes through a symbolic link to its target: a link or
    // anything but a plain file at the path is never written.
    const QFileInfo existing(path);
    // The link test has to stand on its own: exists() follows links, so a dangling link would look
    // like a free path.
    const bool foreign = existing.isSymLink() || (existing.exists() && !existing.isFile());

    // Nothing at the path changes until a complete body has been written.
    m_file = std::make_unique<QSaveFile>(path);
    if (foreign || !m_file->open(QIODevice::WriteOnly)) {
        m_file.reset();
        // Report after the caller had the chance to connect.
        QTimer::singleShot(0, this, [this] { Fail(WriteErrorText()); });
        return;
    }

    // The manager is made once and its signal connected once; connecting again for each download
    // would run the handler several times per reply.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::finished, this, &QFileDownloader::OnDownLoadFinished);
    }
    // QUpdate checks the installer address after parsing it in the same tolerant mode. Keep both
    // alike, or the address fetched could differ from the one checked.
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A server that stops sending, or drips, must not hold the download open.
    request.setTransferTimeout(AppSettings::Int(QStringLiteral("update/download_idle_timeout_ms"),
                                                kDefaultIdleTimeoutMs));
    QNetworkReply *reply = m_manager->get(request);
    // With the reply as context object the timer dies with it, so a late deadline cannot touch a
    // deleted reply.
    QTimer::singleShot(AppSettings::Int(QStringLiteral("update/download_timeout_ms"), kDefaultTimeoutMs), reply,
                       [this, reply] {
                           // Set before abort(), which can emit finished() and so run the handler
                           // before it returns.
                           m_timedOut = true;
                           reply->abort();
                       });
}

void QFileDownloader::OnDownLoadFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!m_file)
        return;

    if (reply->error() != QNetworkReply::NoError) {
        // Both limits end in an aborted transfer, which Qt reports as a cancelled operation; the
        // user gets the time-out text instead.
        const bool timedOut = m_timedOut || reply->error() == QNetworkReply::OperationCanceledError;
        Fail(ErrorText(timedOut ? QNetworkReply::TimeoutError : reply->error()));
        return;
    }
    // A redirect or any other answer that is not the file itself is no
    // success, even though the transfer worked.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP status the attribute converts to 0, which is let through. A 302 is not
    // followed, so it ends here and fails with an empty text.
    if (status != 0 && (status < 200 || status > 299)) {
        Fail(QString());
        return;
    }

    const QByteArray body = reply->readAll();
    // commit() moves the temporary file over the target, so a short write must be caught before
    // it.
    if (m_file->write(body) != body.size() || !m_file->commit()) {
        m_file->cancelWriting();
        Fail(WriteErrorText());
        return;
    }
    m_file.reset();
    // Cleared before the signal, so that a directly connected slot may call Download() again.
    m_running = false;
    emit downloadFinished(true, m_path);
}

void QFileDownloader::Fail(const QString &text)
{
    // No file is open when Download() failed early, hence the test.
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    m_running = false;
    emit downloadFinished(false, text);
}

QString QFileDownloader::WriteErrorText()
{
    return QStringLiteral("下载失败：无法写入文件！");
}

// Codes without a case, such as HostNotFoundError, give a null string, and the receiver must cope
// with an empty text.
QString QFileDownloader::ErrorText(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("下载失败：访问被拒绝！");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("下载失败：读写数据超时！");
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("下载失败：未知网络错误！");
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("下载失败：代理服务器连接被拒绝！");
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("下载失败：代理服务器已关闭！");
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("下载失败：未找到代理服务器！");
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("下载失败：连接代理服务器超时！");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("下载失败：代理验证失败！");
    case QNetworkReply::ContentAccessDenied:
        return QStringLiteral("下载失败：下载被拒绝！");
    case QNetworkReply::ContentOperationNotPermittedError:
        return QStringLiteral("下载失败：禁止下载！");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("下载失败：未找到下载内容！");
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("下载失败：身份验证失败！");
    case QNetworkReply::UnknownContentError:
        return QStringLiteral("下载失败：未知的内容错误！");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("下载失败：协议失效！");
    case QNetworkReply::ServiceUnavailableError:
        return QStringLiteral("下载失败：服务不可用！");
    case QNetworkReply::UnknownServerError:
        return QStringLiteral("下载失败：发生了错误！");
    default:
        return QString();
    }
}
