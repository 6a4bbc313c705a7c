#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

// What the fake services received, one JSON object per line:
//   {"time": "...", "service": "...", "event": "...", ...fields}
// Each line is flushed as it is written, so a test can read the file while
// the services run.
class ServiceLog
{
public:
    ServiceLog() = default;
    ServiceLog(const ServiceLog &) = delete;
    ServiceLog &operator=(const ServiceLog &) = delete;

    // An empty path writes to standard error.
    bool open(const QString &path);
    QString errorString() const { return m_file.errorString(); }

    void write(const QString &service, const QString &event, const QJsonObject &fields = {});

private:
    QFile m_file;
};
