/*
 * Decides whether the sources changed by trying the cheapest test first: the watch's count, then
 * the server's list, then Qt's device walk if either list is invalid. Read() and Remember() set
 * the baseline that Changed() compares with.
 */
#include "SoundSourceWatch.h"

#include "AppSettings.h"
#include "SoundSources.h"

namespace ZRASR {

SoundSourceWatch::SoundSourceWatch()
    : m_timeoutMs(AppSettings::Int(QStringLiteral("audio/source_list_timeout_ms"), 500))
{
}

SoundSourceWatch::Reading SoundSourceWatch::Read() const
{
    Reading reading;
    reading.changes = m_watch.ChangeCount();
    reading.sources = PulseSourceList::Query(m_timeoutMs);
    return reading;
}

void SoundSourceWatch::Remember(const Reading& reading, const QList<QAudioDeviceInfo>& devices)
{
    m_knownChanges = reading.changes;
    m_knownSources = reading.sources;
    m_knownDevices = devices;
}

bool SoundSourceWatch::Changed()
{
    // Nothing reported since the last look: nothing changed.
    const quint64 changes = m_watch.ChangeCount();
    if (m_watch.IsWatching() && m_knownSources.valid && changes == m_knownChanges)
        return false;

    // The count was taken before this query, so a change reported meanwhile still differs from the
    // count kept below and is looked at next time.
    const PulseSourceList::Snapshot sources = PulseSourceList::Query(m_timeoutMs);
    if (sources.valid && m_knownSources.valid) {
        if (sources != m_knownSources)
            return true;
    } else {
        ++m_walks;
        if (!SameDevices(SoundSources(), m_knownDevices))
            return true;
        m_knownSources = sources;
    }
    m_knownChanges = changes;
    return false;
}

} // namespace ZRASR
