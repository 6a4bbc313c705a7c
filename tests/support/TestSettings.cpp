#include "TestSettings.h"

#include "AppSettings.h"

#include <QSettings>

TestSettings::TestSettings()
    : m_path(m_dir.filePath(QStringLiteral("test-settings.ini")))
    , m_previous(qgetenv("PARLANE_SETTINGS"))
    , m_hadPrevious(qEnvironmentVariableIsSet("PARLANE_SETTINGS"))
{
    // The file in force so far stays underneath: what a test does not set
    // keeps the value the test environment gave it.
    if (m_hadPrevious && !m_previous.isEmpty()) {
        QSettings previous(QString::fromLocal8Bit(m_previous), QSettings::IniFormat);
        previous.setIniCodec("UTF-8");
        for (const QString &key : previous.allKeys())
            m_values.insert(key, previous.value(key));
    }
    qputenv("PARLANE_SETTINGS", m_path.toLocal8Bit());
    write();
}

TestSettings::~TestSettings()
{
    if (m_hadPrevious)
        qputenv("PARLANE_SETTINGS", m_previous);
    else
        qunsetenv("PARLANE_SETTINGS");
    AppSettings::Reload();
}

void TestSettings::set(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
    write();
}

void TestSettings::remove(const QString &key)
{
    m_values.remove(key);
    write();
}

void TestSettings::write()
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.clear();
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    // The program reads its settings once; the tests change them under it.
    AppSettings::Reload();
}
