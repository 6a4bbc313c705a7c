#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A private home for one test program: the per-user data and configuration
// folders (XDG_DATA_HOME, XDG_CONFIG_HOME) point into a temporary folder for
// the life of the object, so the login history, its key, downloads and the
// device id never touch another test's files. Optionally the temporary folder
// is also the working folder (the engines keep their trace there).
class TestHome
{
public:
    enum class Folder { Keep, Enter };

    explicit TestHome(Folder folder = Folder::Keep);
    ~TestHome();

    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previousData;
    QByteArray m_previousConfig;
    QString m_previousFolder;
    bool m_valid = false;
};
