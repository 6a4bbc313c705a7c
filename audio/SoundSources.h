#pragma once

#include <QAudioDeviceInfo>
#include <QList>

namespace ZRASR {

class QAudioDevice;

// The sound sources a sound-source page lists, shared by both programs.

// The recording inputs the user chooses from. Qt lists the inputs of every
// audio back end it has (the sound server's sources, and ALSA's own plug-in
// devices besides); the user's are those of the back end that gives the
// default input.
QList<QAudioDeviceInfo> SoundInputs();
// The same out of a list of every input that Qt gave earlier.
QList<QAudioDeviceInfo> SoundInputs(const QList<QAudioDeviceInfo> &all);

// Every recording input, then the default playback device: never empty.
QList<QAudioDeviceInfo> SoundSources();
// The same from the inputs SoundInputs() gave earlier.
QList<QAudioDeviceInfo> SoundSources(const QList<QAudioDeviceInfo> &inputs);

// True when every device of a is in b.
bool DeviceListContains(const QList<QAudioDeviceInfo> &a, const QList<QAudioDeviceInfo> &b);

// True when both lists hold the same devices (order aside).
bool SameDevices(const QList<QAudioDeviceInfo> &a, const QList<QAudioDeviceInfo> &b);

// Stops and deletes the capture objects of a sound-source page before the
// page itself goes, with every connection from them removed first. Qt's audio inputs run the event loop while they are destroyed, so
// they must go while every widget around them is still whole; each one's
// destruction also delivers the queued reads of the others, so every input
// of the pages is stopped before the first is deleted.
void ReleaseCaptures(const QList<QAudioDevice *> &devices);

} // namespace ZRASR
