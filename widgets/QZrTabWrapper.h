#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

// A settings page that remembers its input widgets, so that all of them can
// be disabled while a session runs and enabled again afterwards.
class QZrTabWrapper : public QWidget
{
    Q_OBJECT

public:
    explicit QZrTabWrapper(QWidget *parent = nullptr);

    // A widget registered while the page is disabled starts out disabled.
    void AddManaged(QWidget *widget);
    bool IsManagedEnabled() const { return m_enabled; }

public slots:
    void EnableManaged();
    void DisableManaged();

private:
    std::vector<QPointer<QWidget>> m_managed;
    bool m_enabled = true;
};
