/*
 * Appends each event as one compact JSON line to a file or to standard error.
 */
#include "ServiceLog.h"

#include <QDateTime>
#include <QJsonDocument>

#include <cstdio>

bool ServiceLog::open(const QString &path)
{
    if (path.isEmpty())
        return m_file.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void ServiceLog::write(const QString &service, const QString &event, const QJsonObject &fields)
{
    // Without a successful open(), events are dropped silently.
    if (!m_file.isOpen())
        return;
    QJsonObject line = fields;
    // Inserted after the caller's fields, so these three names replace any field that is called
    // the same.
    line.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    line.insert(QStringLiteral("service"), service);
    line.insert(QStringLiteral("event"), event);
    m_file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    m_file.flush();
}
