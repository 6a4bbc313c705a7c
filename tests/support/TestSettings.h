#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// Writes a private settings file and points PARLANE_SETTINGS at it for the
// life of the object; the previous value comes back afterwards. Every change
// makes AppSettings read the files again at its next lookup.
class TestSettings
{
public:
    TestSettings();
    ~TestSettings();

    TestSettings(const TestSettings &) = delete;
    TestSettings &operator=(const TestSettings &) = delete;

    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    QString path() const { return m_path; }

private:
    void write();

    QTemporaryDir m_dir;
    QString m_path;
    QMap<QString, QVariant> m_values;
    QByteArray m_previous;
    bool m_hadPrevious;
};
