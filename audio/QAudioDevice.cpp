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
    // Qt has a default input exactly when some back end lists an input; asking
    // for it spares a walk of every device of every back end.
    device = QAudioDeviceInfo::defaultInputDevice();
    if (device.isNull())
        device = QAudioDeviceInfo::defaultOutputDevice();
    // Until a source is set: the loopback data's format.
    format = AudioStreamFormat();
    format.setCodec(QString());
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
    loopbackCapture->SetBlockDuration(blockMs);
    loopbackCapture->Start();
    format = AudioStreamFormat();
    format.setCodec(QString()); // the loopback data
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

    QAudioFormat requested = AudioStreamFormat();
    if (!device.isNull() && !device.isFormatSupported(requested))
        requested = device.nearestFormat(requested);

    if (audioInput) {
        // A second input on the same object replaces the first.
        audioInput->stop();
        audioInput->deleteLater();
    }
    audioInput = new QAudioInput(device, requested, owner ? owner : this);
    audioInput->setVolume(1.0);
    converter = std::make_unique<AudioStreamConverter>(requested);
    format = AudioStreamFormat();
    OpenInputStream();
    return found && inputStream;
}

void QAudioDevice::OpenInputStream()
{
    // The buffer size is the size of the blocks the sound server hands over,
    // and so the pace of readyRead().
    audioInput->setBufferSize(audioInput->format().bytesForDuration(qint64(blockMs) * 1000));
    inputStream = audioInput->start();
    if (inputStream)
        connect(inputStream, &QIODevice::readyRead, this, &QAudioDevice::readyRead);
}

QByteArray QAudioDevice::ReadAll()
{
    if (isInput && inputStream) {
        QByteArray bytes = converter ? converter->Convert(inputStream->readAll()) : inputStream->readAll();
        if (!held.isEmpty()) {
            bytes.prepend(held);
            held.clear();
        }
        return bytes;
    }
    if (loopbackCapture)
        return loopbackCapture->ReadAll();
    return {};
}

QAudioFormat QAudioDevice::GetFormat() const
{
    return format;
}

void QAudioDevice::SetBlockDuration(int ms)
{
    if (ms <= 0 || ms == blockMs)
        return;
    blockMs = ms;
    if (loopbackCapture)
        loopbackCapture->SetBlockDuration(ms);
    if (isInput && audioInput && inputStream) {
        // Qt takes a new block size only with a new stream; what the old one
        // holds is handed on first.
        const QByteArray pending = inputStream->readAll();
        if (!pending.isEmpty())
            held += converter ? converter->Convert(pending) : pending;
        disconnect(inputStream, nullptr, this, nullptr);
        audioInput->stop();
        OpenInputStream();
        if (!held.isEmpty())
            emit readyRead();
    }
}

} // namespace ZRASR
