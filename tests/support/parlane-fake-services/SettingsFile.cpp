/*
 * Writes every endpoint and key from the config into a fresh INI file and reports whether that
 * worked. The config must be complete by then: the real ports stored, generateSecrets() run and
 * the public key filled in, which UpdateService's constructor does.
 */
#include "SettingsFile.h"

#include "RecognizerServer.h"
#include "ServiceConfig.h"

#include <QFile>
#include <QSettings>

bool WriteSettingsFile(const ServiceConfig &config, const QString &path)
{
    // QSettings merges with a file that already exists, so keys from an earlier run would survive
    // without this.
    QFile::remove(path);
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    const QString http = config.httpBase();
    const QString ws = config.wsBase();

    settings.setValue(QStringLiteral("update/server"), http);
    settings.setValue(QStringLiteral("update/public_key"), config.updatePublicKey);
    settings.setValue(QStringLiteral("update/allow_loopback_http"), true);

    settings.setValue(QStringLiteral("usage/server"), http);

    // The stored endpoint ends in "?", so a query string can follow it directly.
    settings.setValue(QStringLiteral("engines/zr_endpoint"), ws + QLatin1String(RecognizerServer::ZrPath) + QLatin1Char('?'));
    settings.setValue(QStringLiteral("engines/zr_app_key"), config.zrAppKey);
    settings.setValue(QStringLiteral("engines/zr_app_secret"), config.zrAppSecret);
    settings.setValue(QStringLiteral("engines/pq_endpoint"), ws + QLatin1String(RecognizerServer::PqPath) + QLatin1Char('?'));
    settings.setValue(QStringLiteral("engines/pq_app_id"), config.pqAppId);
    settings.setValue(QStringLiteral("engines/pq_app_key"), config.pqAppKey);

    // No arg() is applied here: %1 to %8 are stored as they stand, for the reader of the setting
    // to fill in. The parameter names must match those TranslateService::handle() looks up.
    settings.setValue(QStringLiteral("translate/url_template"),
                      http
                          + QStringLiteral("/translate_a?keyfrom=%1&version=2.1&client=%2&i=%3&from=%4&to=%5"
                                           "&doctype=json&salt=%6&sign=%7&id=%8&scene=simultaneous"));
    settings.setValue(QStringLiteral("translate/client"), config.translateClient);
    settings.setValue(QStringLiteral("translate/keyfrom"), config.translateKeyFrom);
    settings.setValue(QStringLiteral("translate/secret"), config.translateSecret);

    settings.setValue(QStringLiteral("account/service_url"), http);
    settings.setValue(QStringLiteral("account/login_url"), http);
    settings.setValue(QStringLiteral("account/page_url"), http);
    settings.setValue(QStringLiteral("account/keyfrom"), config.accountKeyFrom);

    settings.setValue(QStringLiteral("live/http_base"), http);
    // Unlike live/http_base, this base ends in a slash.
    settings.setValue(QStringLiteral("live/ws_base"), ws + QLatin1Char('/'));

    // setValue() only changes memory; sync() forces the write, so that status() can report a
    // failure.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return false;
    // The file holds keys and secrets, so only its owner may read it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}
