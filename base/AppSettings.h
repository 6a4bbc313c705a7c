#pragma once

#include <QString>
#include <QVariant>

// Service endpoints, keys, identifiers and tunables.
//
// The defaults live in "services.ini" beside the executable. A file named by
// the environment variable PARLANE_SETTINGS overrides any of its keys (tests
// and the local fake services point it at their own file). Keys are
// "group/name", as QSettings spells them.
//
// Both files are read once per process, at the first lookup made once the
// application object exists, with the environment variable as it is then;
// every later lookup answers from the values kept. Lookups may be made from
// any thread.
class AppSettings
{
public:
    static QVariant Value(const QString& key, const QVariant& fallback = QVariant());
    static QString String(const QString& key, const QString& fallback = QString());
    static int Int(const QString& key, int fallback);

    static QString DefaultsFile();
    static QString OverrideFile();

    // Forgets the values kept: the next lookup reads the environment
    // variable and both files again. For tests that write a settings file of
    // their own or point PARLANE_SETTINGS elsewhere while the process runs.
    static void Reload();
};
