#include "AppSettings.h"

#include "AppUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QReadWriteLock>
#include <QSettings>

namespace {

using Values = QHash<QString, QVariant>;

// The values of both files, the override's over the defaults'. Readers take
// the lock for reading; the first lookup and Reload() take it for writing.
struct Store
{
    QReadWriteLock lock;
    bool loaded = false;
    Values values;
};

Store& TheStore()
{
    static Store store;
    return store;
}

void ReadFile(const QString& file, Values* values)
{
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    QSettings settings(file, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values->insert(key, settings.value(key));
}

Values ReadAll()
{
    // The override's name first: it decides what the defaults are read under.
    const QString overrideFile = AppSettings::OverrideFile();
    Values values;
    ReadFile(AppSettings::DefaultsFile(), &values);
    ReadFile(overrideFile, &values);
    return values;
}

QVariant Find(const Values& values, const QString& key, const QVariant& fallback)
{
    const auto found = values.constFind(key);
    return found == values.cend() ? fallback : found.value();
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

QVariant AppSettings::Value(const QString& key, const QVariant& fallback)
{
    // Without the application object the folder of the defaults is unknown:
    // such an early lookup reads the files and keeps nothing.
    if (!QCoreApplication::instance())
        return Find(ReadAll(), key, fallback);

    Store& store = TheStore();
    {
        QReadLocker reading(&store.lock);
        if (store.loaded)
            return Find(store.values, key, fallback);
    }
    QWriteLocker writing(&store.lock);
    if (!store.loaded) {
        store.values = ReadAll();
        store.loaded = true;
    }
    return Find(store.values, key, fallback);
}

QString AppSettings::String(const QString& key, const QString& fallback)
{
    const QVariant value = Value(key);
    if (!value.isValid())
        return fallback;
    // QSettings splits an unquoted value containing commas into a list.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

int AppSettings::Int(const QString& key, int fallback)
{
    bool ok = false;
    const int number = Value(key).toInt(&ok);
    return ok ? number : fallback;
}

void AppSettings::Reload()
{
    Store& store = TheStore();
    QWriteLocker writing(&store.lock);
    store.loaded = false;
    store.values.clear();
}
