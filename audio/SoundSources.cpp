/*
 * Builds the device lists of a sound-source page, compares them and tears down the page's
 * captures. The overloads without arguments ask Qt and pass the result to those taking a list, so
 * a caller that has a list saves the enumeration.
 */
#include "SoundSources.h"

#include "QAudioDevice.h"

#include <QAudioInput>
#include <QSet>

namespace ZRASR {

QList<QAudioDeviceInfo> SoundInputs()
{
    return SoundInputs(QAudioDeviceInfo::availableDevices(QAudio::AudioInput));
}

QList<QAudioDeviceInfo> SoundInputs(const QList<QAudioDeviceInfo> &all)
{
    const QAudioDeviceInfo defaultInput = QAudioDeviceInfo::defaultInputDevice();
    // Without a default input there is no realm to filter by, so the list goes back whole.
    if (defaultInput.isNull())
        return all;
    QList<QAudioDeviceInfo> inputs;
    for (const QAudioDeviceInfo &device : all) {
        if (device.realm() == defaultInput.realm())
            inputs.append(device);
    }
    return inputs;
}

QList<QAudioDeviceInfo> SoundSources()
{
    return SoundSources(SoundInputs());
}

QList<QAudioDeviceInfo> SoundSources(const QList<QAudioDeviceInfo> &inputs)
{
    QList<QAudioDeviceInfo> devices = inputs;
    devices.append(QAudioDeviceInfo::defaultOutputDevice());
    return devices;
}

bool DeviceListContains(const QList<QAudioDeviceInfo> &a, const QList<QAudioDeviceInfo> &b)
{
    for (const QAudioDeviceInfo &device : a) {
        if (!b.contains(device))
            return false;
    }
    return true;
}

bool SameDevices(const QList<QAudioDeviceInfo> &a, const QList<QAudioDeviceInfo> &b)
{
    // Duplicates make both directions necessary: [A, A] and [A, B] have equal sizes and the first
    // is contained in the second, but B is missing from the first.
    return a.size() == b.size() && DeviceListContains(a, b) && DeviceListContains(b, a);
}

void ReleaseCaptures(const QList<QAudioDevice *> &devices)
{
    QSet<QObject *> pages;
    for (QAudioDevice *device : devices) {
        if (!device)
            continue;
        device->disconnect();
        // The parent must be read before the delete. The set keeps a page shared by several
        // devices from being searched twice, which would delete its inputs twice.
        if (QObject *page = device->parent())
            pages.insert(page);
        delete device;
    }
    QList<QAudioInput *> inputs;
    for (QObject *page : qAsConst(pages))
        inputs += page->findChildren<QAudioInput *>(QString(), Qt::FindDirectChildrenOnly);
    for (QAudioInput *input : qAsConst(inputs))
        input->stop();
    qDeleteAll(inputs);
}

} // namespace ZRASR
