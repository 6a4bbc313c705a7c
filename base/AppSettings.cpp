#include "AppSettings.h"

#include "AppUtils.h"

#include <QFileInfo>
#include <QSettings>

namespace {

bool Lookup(const QString &file, const QString &key, QVariant *value)
{
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    if (!settings.contains(key))
        return false;
    *value = settings.value(key);
    return true;
}

} // namespace

QString AppSettings::DefaultsFile()
{
    return GetApplicationFolder() + QStringLiteral("services.ini");
}

QString AppSettings::OverrideFile()
{
    return qEnvironmentVariable("PARLANE_SETTINGS");
}

QVariant AppSettings::Value(const QString &key, const QVariant &fallback)
{
    QVariant value;
    if (Lookup(OverrideFile(), key, &value) || Lookup(DefaultsFile(), key, &value))
        return value;
    return fallback;
}

QString AppSettings::String(const QString &key, const QString &fallback)
{
    const QVariant value = Value(key);
    if (!value.isValid())
        return fallback;
    // QSettings splits an unquoted value containing commas into a list.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

int AppSettings::Int(const QString &key, int fallback)
{
    bool ok = false;
    const int number = Value(key).toInt(&ok);
    return ok ? number : fallback;
}
