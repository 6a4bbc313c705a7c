#pragma once

#include "AppUtils.h"
#include "FakeWebSocketServer.h"
#include "QSREngineBase.h"
#include "TestHome.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Gives an engine test a working folder of its own, where the engines write
// their trace, and a known device id in "guid.dat" beside the executable
// (each engine test runs from a folder of its own).
class EngineTestEnv
{
public:
    bool setUp(const QByteArray &deviceId)
    {
        m_home = std::make_unique<TestHome>(TestHome::Folder::Enter);
        return m_home->isValid() && setDeviceId(deviceId);
    }

    // Rewrites "guid.dat", as a user might.
    static bool setDeviceId(const QByteArray &deviceId)
    {
        QFile guid(guidPath());
        if (!guid.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return guid.write(deviceId) == deviceId.size();
    }

    void tearDown()
    {
        QFile::remove(guidPath());
        m_home.reset();
    }

    QString tracePath() const { return m_home->filePath(QStringLiteral("log.txt")); }

    QByteArray traceBytes() const
    {
        QFile file(tracePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The trace's lines without their line ends.
    QStringList traceLines() const
    {
        const QByteArray bytes = traceBytes();
        if (bytes.isEmpty())
            return {};
        QString text = QString::fromUtf8(bytes);
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.split(QLatin1Char('\n'));
    }

private:
    static QString guidPath() { return GetApplicationFolder() + QStringLiteral("guid.dat"); }

    std::unique_ptr<TestHome> m_home;
};

// Messages of the server's newest connection only: engines of earlier tests
// may still be saying goodbye on theirs.
inline QList<FakeWsMessage> LatestClientMessages(const FakeWebSocketServer &server)
{
    QList<FakeWsMessage> out;
    const int client = server.connectionUrls().size() - 1;
    for (const FakeWsMessage &message : server.messages()) {
        if (message.client == client)
            out << message;
    }
    return out;
}

// recognized() emissions, one a line, as "text|start|end|newSentence".
inline QStringList Emissions(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(args.at(0).toString())
                   .arg(args.at(1).toInt())
                   .arg(args.at(2).toInt())
                   .arg(args.at(3).toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    return out;
}

// Starts the engine and waits for its session; null when none starts.
template <typename Engine>
std::unique_ptr<Engine> StartedEngine(std::unique_ptr<Engine> engine)
{
    QSignalSpy started(engine.get(), &ZRASR::QSREngineBase::sessionStarted);
    engine->Start();
    if (!started.wait(5000))
        return nullptr;
    return engine;
}
