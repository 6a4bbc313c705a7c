#pragma once

#include "PulseSourceList.h"

#include <QAudioDeviceInfo>
#include <QList>

namespace ZRASR {

// Tells a sound-source page, cheaply enough to ask every second, whether the
// sources it was built from are still those the system offers. The sound
// server's source-list watch says whether anything was reported since the
// page was built; only then is the server's list read again and compared.
// Qt's device enumeration, which walks every audio back end and device, is
// asked only while no sound server answers.
//
// Setting: audio/source_list_timeout_ms, the longest wait for the server's
// list (500). GUI thread, except Read(), which any thread may call while the
// object lives.
class SoundSourceWatch
{
public:
    // What a page is built from: the watch's count and the server's list,
    // read before Qt's enumeration, so that a change during that walk shows
    // at the next check.
    struct Reading
    {
        quint64 changes = 0;
        PulseSourceList::Snapshot sources;
    };

    SoundSourceWatch();
    SoundSourceWatch(const SoundSourceWatch&) = delete;
    SoundSourceWatch& operator=(const SoundSourceWatch&) = delete;

    Reading Read() const;
    // A page was built from reading and, out of Qt's enumeration, devices
    // (SoundSources()).
    void Remember(const Reading& reading, const QList<QAudioDeviceInfo>& devices);
    // True when the sources differ from those remembered: the page is to be
    // built again (and Remember() told). Otherwise what was read is kept.
    bool Changed();

    // The server's watch is connected: an unchanged list costs no reading.
    bool IsWatching() const { return m_watch.IsWatching(); }
    // Qt's enumeration has been walked by Changed() this many times.
    int Walks() const { return m_walks; }

private:
    const int m_timeoutMs;
    PulseSourceList m_watch;
    PulseSourceList::Snapshot m_knownSources;
    quint64 m_knownChanges = 0;
    QList<QAudioDeviceInfo> m_knownDevices;
    int m_walks = 0;
};

} // namespace ZRASR
