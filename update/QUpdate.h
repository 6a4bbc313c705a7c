#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QFileDownloader;
class QNetworkAccessManager;
class QNetworkReply;

// Checks once whether the update manifest names a version other than the
// running program's, downloads that installer into the folder "updates" of
// the per-user data folder (never through a link, never over anything but an
// earlier download), verifies its publisher signature and starts it; stop()
// then asks the program to close so that the installer can replace it. An
// installer whose signature fails is deleted.
//
// Settings ([update] group):
//   server              base address of the update server (https)
//   public_key          Base64 of the publisher's 32-byte Ed25519 public key
//   allow_loopback_http also accept plain http to 127.0.0.1/::1/localhost
//                       (for tests and the local fake services; off by default)
//   max_manifest_bytes  a larger manifest means no update
//   timeout_ms          the manifest and the signature must arrive within this
//   download_idle_timeout_ms, download_timeout_ms   see QFileDownloader
class QUpdate : public QObject
{
    Q_OBJECT

public:
    // Parlane's manifest, warning boxes titled with the product name.
    QUpdate();
    // Another program's manifest path on the same server and its own title.
    QUpdate(const QString &manifestPath, const QString &warningTitle);
    ~QUpdate() override;

    void CheckUpdate();

    // The installer URL of the manifest: the text of the first "url" element
    // that directly follows a "curversion" element whose text differs from
    // the program's file version, both three levels below the document
    // element. Null when there is none.
    static QString FindUpdateUrl(const QString &manifest);

    // Whether the updater may fetch from this address: https, or plain http
    // to a loopback host when the setting allows it.
    static bool IsAllowedUrl(const QUrl &url);

    // Texts for failures after a successful transfer.
    static QString SignatureErrorText();
    static QString StartErrorText();

signals:
    void stop();

public slots:
    void OnRequestFinish(QNetworkReply *reply);
    void OnUpdateFileDownload(bool bSuc, QString error);

protected:
    // Shows a modal warning box; the program goes on afterwards.
    virtual void ShowWarning(const QString &text);

private:
    QString InstallerPath() const;
    // The folder for downloads, made private when it is new; empty when it
    // cannot be made or something else has its name.
    static QString UpdatesFolder();
    void DiscardInstaller();
    QNetworkAccessManager *Manager();
    void FetchSignature();
    void OnSignatureFinished(QNetworkReply *reply);
    bool StartInstaller();

    std::unique_ptr<QFileDownloader> m_downloader;
    QString m_fileName;
    QString m_installerUrl;
    QString m_manifestPath;
    QString m_warningTitle;
    QNetworkAccessManager *m_manager = nullptr;
};
