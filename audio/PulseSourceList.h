#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

struct pa_context;
struct pa_threaded_mainloop;

namespace ZRASR {

// The sound server's own list of recording sources (monitors of playback
// devices included) with its default source and default sink, read through
// libpulse in one short round trip on the calling thread. Far cheaper than
// Qt's device enumeration, which walks every audio back end and every ALSA
// device each time, so it suits a watch that looks every second.
//
// Two snapshots compare equal when the server offers the same sources under
// the same names and descriptions, in the same order, with the same
// defaults: a source or playback device that comes or goes, or a change of
// default, makes them differ. A snapshot that could not be taken (no server,
// or no answer within the time-out) is not valid and equals only another
// invalid one.
class PulseSourceList
{
public:
    struct Source
    {
        QByteArray name;
        QString description;
        bool isMonitor = false;

        bool operator==(const Source &other) const
        {
            return name == other.name && description == other.description && isMonitor == other.isMonitor;
        }
    };

    struct Snapshot
    {
        bool valid = false;
        QList<Source> sources;
        QByteArray defaultSource;
        QByteArray defaultSink;

        bool operator==(const Snapshot &other) const
        {
            return valid == other.valid && sources == other.sources && defaultSource == other.defaultSource
                && defaultSink == other.defaultSink;
        }
        bool operator!=(const Snapshot &other) const { return !(*this == other); }
    };

    // Connects to the server the environment names (PULSE_SERVER, or the
    // user's own), reads the list and disconnects; never starts a server.
    // Waits for at most timeoutMs in all.
    static Snapshot Query(int timeoutMs);

    // An object watches the server from construction on, on a thread of its
    // own that sleeps until the server reports something: ChangeCount() grows
    // whenever a source or playback device comes or goes, the defaults
    // change, the watch connects, or its connection is lost. While
    // IsWatching() is false (no server, not connected yet, connection lost)
    // the count says nothing and callers query. Both are read from any
    // thread.
    PulseSourceList();
    ~PulseSourceList();
    PulseSourceList(const PulseSourceList &) = delete;
    PulseSourceList &operator=(const PulseSourceList &) = delete;

    bool IsWatching() const { return watch && watch->watching; }
    quint64 ChangeCount() const { return watch ? watch->changes.load() : 0; }

    struct Watch
    {
        std::atomic<bool> watching{false};
        std::atomic<quint64> changes{0};
        pa_threaded_mainloop *loop = nullptr;
        pa_context *context = nullptr;
    };

private:
    std::unique_ptr<Watch> watch;
};

} // namespace ZRASR
