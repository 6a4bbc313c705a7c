#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QSaveFile;

// Fetches one file over the network and stores it under a given path.
//
// The body is kept in memory until the transfer is complete and then
// written in one piece through a QSaveFile, so the file at the path only
// changes when a complete download has been written: a failed transfer, an
// error page or a failed write leave whatever was there before. A symbolic
// link or anything else but a plain file at the path is never written.
//
// Settings ([update] group): download_idle_timeout_ms ends a transfer that
// receives nothing for that long, download_timeout_ms any transfer that
// takes longer in all; both fail as a time-out.
class QFileDownloader : public QObject
{
    Q_OBJECT

public:
    QFileDownloader();
    ~QFileDownloader() override;

    // One download per object; a call while one runs is ignored, as is a
    // null url. The result arrives as downloadFinished().
    void Download(const QString &url, const QString &path);

    // The text shown to the user for a failed transfer: one of the fixed
    // texts for the network errors that have one, else empty.
    static QString ErrorText(QNetworkReply::NetworkError error);
    static QString WriteErrorText();

signals:
    // On success `error` is the written file's path as given to Download();
    // on failure it is the error text (possibly empty).
    void downloadFinished(bool success, QString error);

public slots:
    void OnDownLoadFinished(QNetworkReply *reply);

private:
    void Fail(const QString &text);

    QNetworkAccessManager *m_manager = nullptr;
    std::unique_ptr<QSaveFile> m_file;
    QString m_path;
    bool m_running = false;
    bool m_timedOut = false;
};
