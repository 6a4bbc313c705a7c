/*
 * Saves the two XDG variables, points them into m_dir and writes the saved values back at the end;
 * without a temporary folder the constructor changes nothing.
 */
#include "TestHome.h"

#include <QDir>

TestHome::TestHome(Folder folder)
    : m_previousData(qgetenv("XDG_DATA_HOME"))
    , m_previousConfig(qgetenv("XDG_CONFIG_HOME"))
{
    if (!m_dir.isValid())
        return;
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    m_valid = true;
    if (folder == Folder::Enter) {
        m_previousFolder = QDir::currentPath();
        m_valid = QDir::setCurrent(m_dir.path());
    }
}

TestHome::~TestHome()
{
    // An empty m_previousFolder means the working folder was not recorded, so there is nothing to
    // go back to.
    if (!m_previousFolder.isEmpty())
        QDir::setCurrent(m_previousFolder);
    qputenv("XDG_DATA_HOME", m_previousData);
    qputenv("XDG_CONFIG_HOME", m_previousConfig);
}
