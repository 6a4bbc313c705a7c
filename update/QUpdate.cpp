/*
 * Runs the update as a chain of asynchronous steps: fetch the manifest, find an installer URL,
 * download the installer, fetch its signature, verify, start. Each step is entered from the
 * previous one's finished signal, and m_fileName and m_installerUrl carry the state between them.
 * Failures up to the choice of a file name end the check silently; later ones show a warning. The
 * installer gets its execute permission only after its signature has matched, and stop() is
 * emitted only once it has been started.
 */
#include "QUpdate.h"

#include "AppSettings.h"
#include "AppUtils.h"
#include "InstallerSignature.h"
#include "QFileDownloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>
#include <QXmlStreamReader>

namespace {

const char kManifestPath[] = "/apps/update_res/zrASRupdate/zrASRupdate.xml";
const char kUpdatesFolder[] = "updates";

constexpr int kDefaultManifestMaxBytes = 65536;
constexpr int kDefaultRequestTimeoutMs = 30000;
// A real manifest is three levels deep; anything far deeper is hostile.
constexpr int kManifestMaxDepth = 16;
// A detached signature is 64 bytes.
constexpr qint64 kMaxSignatureBytes = 4096;

// The element depth of the pair that names the installer: document element
// (1), element (2), element (3), the pair's elements (4).
constexpr int kPairDepth = 4;

// Works on the host text alone, without a name lookup: apart from "localhost", a host name gives a
// null address and is refused, even if it would resolve to 127.0.0.1.
bool IsLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The last path segment of the URL, usable as a file name in our folder.
QString InstallerFileName(const QUrl &url)
{
    // A URL ending in a slash has no file name, and "." or ".." would name a folder. The caller
    // takes the empty result as no update.
    const QString name = url.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QString();
    return name;
}

QNetworkRequest UpdateRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// A reply that has not finished within the setting's time is aborted.
void ArmDeadline(QNetworkReply *reply)
{
    // The reply is the context object, so the timer is dropped once the reply is deleted. An abort
    // reaches the finished handler as an error.
    QTimer::singleShot(AppSettings::Int(QStringLiteral("update/timeout_ms"), kDefaultRequestTimeoutMs), reply,
                       [reply] { reply->abort(); });
}

// A reply whose body grows beyond the bound is aborted before it is read.
void CapBody(QNetworkReply *reply, qint64 maxBytes)
{
    // The count is cumulative; a body of exactly maxBytes still passes.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64) {
        if (received > maxBytes)
            reply->abort();
    });
}

int ManifestMaxBytes()
{
    return AppSettings::Int(QStringLiteral("update/max_manifest_bytes"), kDefaultManifestMaxBytes);
}

} // namespace

QUpdate::QUpdate()
    : QUpdate(QString::fromLatin1(kManifestPath), AppSettings::String(QStringLiteral("app/product")))
{
}

QUpdate::QUpdate(const QString &manifestPath, const QString &warningTitle)
    : m_manifestPath(manifestPath)
    , m_warningTitle(warningTitle)
{
}

QUpdate::~QUpdate() = default;

QNetworkAccessManager *QUpdate::Manager()
{
    // Created on first use and owned by this object, so it goes away with it.
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    return m_manager;
}

void QUpdate::CheckUpdate()
{
    // The two parts are simply joined and the built-in path starts with a slash, so the server
    // setting should not end in one. An address that is not allowed ends the check without a
    // message.
    const QUrl url(AppSettings::String(QStringLiteral("update/server")) + m_manifestPath);
    if (!IsAllowedUrl(url))
        return;
    QNetworkReply *reply = Manager()->get(UpdateRequest(url));
    ArmDeadline(reply);
    CapBody(reply, ManifestMaxBytes());
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnRequestFinish(reply); });
}

// Applied separately to the manifest, installer and signature addresses. Redirects are not
// followed, so the address checked is also the one that answers.
bool QUpdate::IsAllowedUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http")
        && AppSettings::Value(QStringLiteral("update/allow_loopback_http"), false).toBool()
        && IsLoopbackHost(url.host());
}

// Streams through the manifest, so that its depth costs no stack: deeper
// than kManifestMaxDepth, or not well-formed, and there is no update. Between
// two elements of a pair only whitespace may stand; a comment, other text or
// any other node breaks the pair.
QString QUpdate::FindUpdateUrl(const QString &manifest)
{
    // Example with running version 1.0: a curversion of 1.1 sets afterMismatch when it closes, the
    // url opening next sets inUrl, and its text is stored when it closes. A curversion of 1.0
    // leaves afterMismatch false and its url is skipped.
    const QString version = GetFileVersion();
    QXmlStreamReader reader(manifest);
    reader.setNamespaceProcessing(false);

    int depth = 0;
    QString found;
    QString name;          // of the pair-level element being read
    QString text;          // its text, descendants included
    bool afterMismatch = false; // the previous pair-level node is a curversion of another version
    bool inUrl = false;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kManifestMaxDepth)
                return QString();
            if (depth == kPairDepth) {
                // Only a pair-level start sets the name, so it still holds at the matching end
                // tag, whatever elements were nested inside.
                name = reader.qualifiedName().toString();
                text.clear();
                // Must read afterMismatch before the next line clears it. Any element uses the
                // flag up, so a third one between curversion and url breaks the pair.
                inUrl = afterMismatch && name == QLatin1String("url");
                afterMismatch = false;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == kPairDepth) {
                // The first url wins. An empty one leaves found null, so a later pair can still
                // fill it.
                if (inUrl && found.isNull())
                    found = text;
                inUrl = false;
                // Versions are compared as plain text, untrimmed and without any ordering.
                afterMismatch = name == QLatin1String("curversion") && text != version;
            } else if (depth == kPairDepth - 1) {
                // The parent closes here, so a curversion at its end cannot pair with a url that
                // opens the next parent.
                afterMismatch = false;
            }
            // Lowered last, because the tests above need the depth of the element being closed.
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // Nested text counts as well: a url holding "a", then a child holding "b", yields
            // "ab". Between elements, whitespace is ignored unless it is written as CDATA.
            if (depth >= kPairDepth)
                text += reader.text();
            else if (depth == kPairDepth - 1 && (reader.isCDATA() || !reader.isWhitespace()))
                afterMismatch = false;
            break;
        case QXmlStreamReader::EntityReference:
            if (depth >= kPairDepth)
                text += reader.text();
            else if (depth == kPairDepth - 1)
                afterMismatch = false;
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            if (depth == kPairDepth - 1)
                afterMismatch = false;
            break;
        default:
            break;
        }
    }
    // A parse error also ends the loop, so a url found before a broken or cut-off end is discarded
    // here.
    if (reader.hasError())
        return QString();
    return found;
}

void QUpdate::OnRequestFinish(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;

    const int maxBytes = ManifestMaxBytes();
    // Reads one byte past the limit to tell a full manifest from an oversized one: with a limit of
    // 65536, getting 65537 bytes means too large. This holds even if no progress signal triggered
    // the abort.
    const QByteArray manifest = reply->read(qint64(maxBytes) + 1);
    if (manifest.size() > maxBytes)
        return;
    const QString url = FindUpdateUrl(QString::fromUtf8(manifest));
    if (url.isNull())
        return;
    const QUrl installerUrl(url, QUrl::TolerantMode);
    if (!IsAllowedUrl(installerUrl))
        return;
    const QString fileName = InstallerFileName(installerUrl);
    if (fileName.isEmpty())
        return;

    // The folder has to exist before the download starts, since QSaveFile does not create it.
    const QString folder = UpdatesFolder();
    if (folder.isEmpty()) {
        ShowWarning(QFileDownloader::WriteErrorText());
        return;
    }

    // Both members must be set before Download(): InstallerPath() is built from the name, and
    // FetchSignature() later derives its address from the URL.
    m_fileName = fileName;
    m_installerUrl = url;
    m_downloader = std::make_unique<QFileDownloader>();
    // Queued, so the downloader has returned from its own emit before the handler runs and perhaps
    // opens a modal box.
    connect(m_downloader.get(), &QFileDownloader::downloadFinished,
            this, &QUpdate::OnUpdateFileDownload, Qt::QueuedConnection);
    m_downloader->Download(url, InstallerPath());
}

QString QUpdate::InstallerPath() const
{
    return GetUserDataFolder() + QLatin1String(kUpdatesFolder) + QLatin1Char('/') + m_fileName;
}

QString QUpdate::UpdatesFolder()
{
    const QString folder = GetUserDataFolder() + QLatin1String(kUpdatesFolder);
    const QFileInfo info(folder);
    // A link to a folder would also pass isDir(), so links are turned away by a test of their own.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        return QString();
    if (!info.exists()) {
        if (!QDir().mkpath(folder))
            return QString();
        // Only a new folder gets owner-only access; an existing one keeps its permissions.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder + QLatin1Char('/');
}

void QUpdate::DiscardInstaller()
{
    // Without a name the path would be that of the folder itself.
    if (!m_fileName.isEmpty())
        QFile::remove(InstallerPath());
}

void QUpdate::OnUpdateFileDownload(bool bSuc, QString error)
{
    // On success `error` carries the written path. Comparing it with the current one keeps a
    // queued result for another file name from being taken for this installer.
    if (bSuc && !m_fileName.isEmpty() && error == InstallerPath()) {
        // A file of the same name left from an earlier update may still be
        // executable; nothing is until its signature has been checked.
        QFile::setPermissions(error, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        FetchSignature();
        return;
    }
    ShowWarning(error);
}

void QUpdate::FetchSignature()
{
    // For an installer "setup.exe" this asks for "setup.exe.sig". The joined text is parsed as a
    // new URL, so it is checked again.
    const QUrl url(m_installerUrl + QLatin1String(".sig"), QUrl::TolerantMode);
    if (!IsAllowedUrl(url)) {
        DiscardInstaller();
        ShowWarning(SignatureErrorText());
        return;
    }
    QNetworkReply *reply = Manager()->get(UpdateRequest(url));
    ArmDeadline(reply);
    CapBody(reply, kMaxSignatureBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnSignatureFinished(reply); });
}

void QUpdate::OnSignatureFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray signature = reply->readAll();
    // A setting that does not decode to 32 bytes gives a checker that refuses every installer.
    const InstallerSignature checker(
        QByteArray::fromBase64(AppSettings::String(QStringLiteral("update/public_key")).toLatin1()));

    // Unlike in the downloader, a missing status counts as failure, since 0 is below 200. The file
    // is read only if the transfer itself succeeded; a signature of any size but 64 bytes fails
    // inside verify().
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299
        || !checker.verifyFile(InstallerPath(), signature)) {
        // Unsigned bytes are not kept where the user might start them.
        DiscardInstaller();
        ShowWarning(SignatureErrorText());
        return;
    }
    // If the start fails, the verified installer stays on disk; only a failed signature check
    // deletes it.
    if (!StartInstaller()) {
        ShowWarning(StartErrorText());
        return;
    }
    emit stop();
}

bool QUpdate::StartInstaller()
{
    const QString path = InstallerPath();
    // Replaces the whole permission set, leaving group and others without access.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    // The installer also receives its own path as an explicit argument.
    return QProcess::startDetached(path, {path});
}

void QUpdate::ShowWarning(const QString &text)
{
    QMessageBox::warning(nullptr, m_warningTitle, text, QMessageBox::Ok);
}

QString QUpdate::SignatureErrorText()
{
    return QStringLiteral("更新失败：安装程序的签名无效！");
}

QString QUpdate::StartErrorText()
{
    return QStringLiteral("更新失败：无法启动安装程序！");
}
