#include "QAudioDevice.h"

#include "AudioStreamFormat.h"
#include "QAudioLoopBackCapture.h"

#include <AppSettings.h>

#include <QAudioInput>
#include <QCoreApplication>
#include <QMessageBox>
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

void QAudioDevice::StartInput()
{
    if (device.isNull()) {
        // Shown from the event loop: this runs while a page is being built,
        // which a modal box must not interrupt.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                QMessageBox::warning(nullptr, AppSettings::String(QStringLiteral("app/product")),
                                     QStringLiteral("找不到录音和播放设备"));
            },
            Qt::QueuedConnection);
    }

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
