#include "QAudioDevice.h"

#include "AudioStreamFormat.h"
#include "QAudioLoopBackCapture.h"

#include <QAudioInput>
#include <QPointer>

namespace ZRASR {

QAudioDevice::QAudioDevice(QObject* parent)
    : QObject(parent)
    , owner(parent)
{
    if (QAudioDeviceInfo::availableDevices(QAudio::AudioInput).isEmpty())
        device = QAudioDeviceInfo::defaultOutputDevice();
    else
        device = QAudioDeviceInfo::defaultInputDevice();
}

QAudioDevice::~QAudioDevice()
{
    // The input belongs to the owner and may outlive this object. Qt's
    // PulseAudio input runs the event loop while it is destroyed and then
    // still serves queued reads unless it was stopped first, which ends in
    // libpulse aborting on the closed stream.
    if (audioInput)
        audioInput->stop();
    delete loopbackCapture;
}

void QAudioDevice::SetDevice(const QAudioDeviceInfo& info, bool input)
{
    device = info;
    isInput = input;
    if (isInput) {
        StartInput();
        delete loopbackCapture;
        loopbackCapture = nullptr;
        return;
    }

    if (audioInput)
        audioInput->stop();
    inputStream = nullptr;
    delete loopbackCapture;
    loopbackCapture = new QAudioLoopBackCapture(this);
    loopbackCapture->Start();
    connect(loopbackCapture, &QAudioLoopBackCapture::readyRead, this, &QAudioDevice::readyRead);
}

bool QAudioDevice::StartInput()
{
    // The window tells the user. The notice comes from the event loop: this
    // runs while a page is being built, before its owner has connected, and
    // no modal box may interrupt that. The input is still made, so that a
    // device plugged in later is found by the next rebuild of the page.
    const bool found = !device.isNull();
    if (!found)
        QMetaObject::invokeMethod(this, &QAudioDevice::deviceMissing, Qt::QueuedConnection);

    QAudioFormat format = AudioStreamFormat();
    if (!device.isNull() && !device.isFormatSupported(format))
        format = device.nearestFormat(format);

    if (audioInput) {
        // A second input on the same object replaces the first.
        audioInput->stop();
        audioInput->deleteLater();
    }
    audioInput = new QAudioInput(device, format, owner ? owner : this);
    audioInput->setVolume(1.0);
    inputStream = audioInput->start();
    converter = std::make_unique<AudioStreamConverter>(audioInput->format());
    if (inputStream)
        connect(inputStream, &QIODevice::readyRead, this, &QAudioDevice::readyRead);
    return found && inputStream;
}

QByteArray QAudioDevice::ReadAll()
{
    if (isInput && inputStream)
        return converter ? converter->Convert(inputStream->readAll()) : inputStream->readAll();
    if (loopbackCapture)
        return loopbackCapture->ReadAll();
    return {};
}

QAudioFormat QAudioDevice::GetFormat() const
{
    QAudioFormat format = AudioStreamFormat();
    if (!audioInput)
        format.setCodec(QString()); // the loopback data
    return format;
}

} // namespace ZRASR
