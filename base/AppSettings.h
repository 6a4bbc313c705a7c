#pragma once

#include <QString>
#include <QVariant>

// Service endpoints, keys, identifiers and tunables.
//
// The defaults live in "services.ini" beside the executable. A file named by
// the environment variable PARLANE_SETTINGS overrides any of its keys (tests
// and the local fake services point it at their own file). Keys are
// "group/name", as QSettings spells them. Every call reads the files again,
// so the accessor keeps no state and may be used from any thread.
class AppSettings
{
public:
    static QVariant Value(const QString &key, const QVariant &fallback = QVariant());
    static QString String(const QString &key, const QString &fallback = QString());
    static int Int(const QString &key, int fallback);

    static QString DefaultsFile();
    static QString OverrideFile();
};
