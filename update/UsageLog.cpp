/*
 * Builds a usage report as the query string of a GET request and sends it without waiting for the
 * outcome. ReportSessionStart() turns the session data into pairs through SessionStartParams() and
 * hands them to SendUsageLog(), which puts time, version and device id in front.
 */
#include "UsageLog.h"

#include "AppSettings.h"
#include "AppUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

void SendUsageLog(QNetworkAccessManager &manager, const UsageLogParams &params)
{
    QString address = AppSettings::String(QStringLiteral("usage/server"));
    address += QLatin1String("/api/log");
    // One arg() call fills all three places at once. Chained calls would rescan inserted text and
    // could take an encoded space, "%20", for a placeholder.
    address += QStringLiteral("?rnd=%1&ver=%2&id=%3")
                   .arg(QString::number(QDateTime::currentSecsSinceEpoch()),
                        PercentEncode(GetFileVersion()), PercentEncode(GetDeviceId()));
    for (const auto &pair : params) {
        if (pair.first.isEmpty() || pair.second.isEmpty())
            continue;
        address += QLatin1Char('&') + PercentEncode(pair.first) + QLatin1Char('=') + PercentEncode(pair.second);
    }

    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
    // The reply deletes itself when finished, whether it succeeded or failed.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

UsageLogParams SessionStartParams(const SessionStartInfo &info)
{
    // The language pair is joined with the digit 2, so "en" and "zh-CHS" give "en2zh-CHS".
    return {
        {QStringLiteral("action"), QStringLiteral("in_lumet")},
        {QStringLiteral("type"), info.fullScreen ? QStringLiteral("fullscreen") : QStringLiteral("overlay")},
        {QStringLiteral("le"), info.sourceLanguage + QLatin1Char('2') + info.targetLanguage},
        {QStringLiteral("from"), info.playbackSource ? QStringLiteral("outputDev") : QStringLiteral("inputDev")},
    };
}

void ReportSessionStart(const SessionStartInfo &info)
{
    // One manager for the whole run, owned by the application object.
    static QPointer<QNetworkAccessManager> manager;
    // QPointer turns null when the application object deletes the manager, so a later call makes a
    // new one instead of using a dangling pointer.
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    SendUsageLog(*manager, SessionStartParams(info));
}
