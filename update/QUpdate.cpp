#include "QUpdate.h"

#include "AppSettings.h"
#include "AppUtils.h"
#include "InstallerSignature.h"
#include "QFileDownloader.h"

#include <QDomDocument>
#include <QFile>
#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>

namespace {

const char kManifestPath[] = "/apps/update_res/zrASRupdate/zrASRupdate.xml";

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
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    return m_manager;
}

void QUpdate::CheckUpdate()
{
    const QUrl url(AppSettings::String(QStringLiteral("update/server")) + m_manifestPath);
    if (!IsAllowedUrl(url))
        return;
    QNetworkReply *reply = Manager()->get(UpdateRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnRequestFinish(reply); });
}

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

QString QUpdate::FindUpdateUrl(const QString &manifest)
{
    QDomDocument document;
    document.setContent(manifest);
    const QString version = GetFileVersion();

    const QDomElement root = document.documentElement();
    for (QDomElement level1 = root.firstChildElement(); !level1.isNull(); level1 = level1.nextSiblingElement()) {
        for (QDomElement level2 = level1.firstChildElement(); !level2.isNull(); level2 = level2.nextSiblingElement()) {
            for (QDomElement level3 = level2.firstChildElement(); !level3.isNull(); level3 = level3.nextSiblingElement()) {
                if (level3.tagName() != QLatin1String("curversion") || level3.text() == version)
                    continue;
                const QDomNode next = level3.nextSibling();
                if (next.isElement() && next.toElement().tagName() == QLatin1String("url"))
                    return next.toElement().text();
            }
        }
    }
    return QString();
}

void QUpdate::OnRequestFinish(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;

    const QString url = FindUpdateUrl(QString::fromUtf8(reply->readAll()));
    if (url.isNull())
        return;
    const QUrl installerUrl(url, QUrl::TolerantMode);
    if (!IsAllowedUrl(installerUrl))
        return;
    const QString fileName = InstallerFileName(installerUrl);
    if (fileName.isEmpty())
        return;

    m_fileName = fileName;
    m_installerUrl = url;
    m_downloader = std::make_unique<QFileDownloader>();
    connect(m_downloader.get(), &QFileDownloader::downloadFinished,
            this, &QUpdate::OnUpdateFileDownload, Qt::QueuedConnection);
    m_downloader->Download(url, InstallerPath());
}

QString QUpdate::InstallerPath() const
{
    return GetUserDataFolder() + m_fileName;
}

void QUpdate::OnUpdateFileDownload(bool bSuc, QString error)
{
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
    const QUrl url(m_installerUrl + QLatin1String(".sig"), QUrl::TolerantMode);
    if (!IsAllowedUrl(url)) {
        ShowWarning(SignatureErrorText());
        return;
    }
    QNetworkReply *reply = Manager()->get(UpdateRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnSignatureFinished(reply); });
}

void QUpdate::OnSignatureFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray signature = reply->readAll();
    const InstallerSignature checker(
        QByteArray::fromBase64(AppSettings::String(QStringLiteral("update/public_key")).toLatin1()));

    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299
        || !checker.verifyFile(InstallerPath(), signature)) {
        ShowWarning(SignatureErrorText());
        return;
    }
    if (!StartInstaller()) {
        ShowWarning(StartErrorText());
        return;
    }
    emit stop();
}

bool QUpdate::StartInstaller()
{
    const QString path = InstallerPath();
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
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
