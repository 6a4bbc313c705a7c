/*
 * Reads the Linux descriptor table for sockets, and gathers an engine's signals in lists that fill
 * only while the receiving thread's event loop runs.
 */
#pragma once

// What the offline engine tests share: the process's open sockets, and an
// engine's emissions as the main window's queued connections deliver them.

#include "QSREngineBase.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPair>
#include <QStringList>

// Open sockets of this process.
inline int SocketCount()
{
    int count = 0;
    // Where this folder doesn't exist the list is empty and the count is 0.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Socket links point at no real file, so Qt lists them as broken links, which need
    // QDir::System. The target may come back with a folder in front, hence contains().
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget().contains(QLatin1String("socket:")))
            ++count;
    }
    return count;
}

struct ReceivedSignals : QObject
{
    explicit ReceivedSignals(ZRASR::QSREngineBase *engine)
    {
        using ZRASR::QSREngineBase;
        connect(engine, &QSREngineBase::recognized, this,
                [this](const QString &text, int start, int end, bool flag) {
                    texts << text;
                    starts << start;
                    ends << end;
                    flags << flag;
                },
                Qt::QueuedConnection);
        connect(engine, &QSREngineBase::error, this,
                [this](const QString &text, ASRErrorLevel level) { errors << qMakePair(text, level); },
                Qt::QueuedConnection);
        connect(engine, &QSREngineBase::sessionStarted, this, [this] { ++started; }, Qt::QueuedConnection);
    }

    QString lastText() const { return texts.isEmpty() ? QString() : texts.last(); }

    // One emission appends to all four lists, so the same index in each belongs together.
    QStringList texts;
    QList<int> starts;
    QList<int> ends;
    QList<bool> flags;
    QList<QPair<QString, ASRErrorLevel>> errors;
    int started = 0;
};
