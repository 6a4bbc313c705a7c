#pragma once

#include "AudioStreamConverter.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class QAudioInput;
class QIODevice;

namespace ZRASR {

class IAudioLoopbackCapture;
class QAudioLoopBackCapture;

// One sound source: a recording input captured through Qt Multimedia, or the
// computer's playback captured by QAudioLoopBackCapture. ReadAll() always
// delivers the stream format: an input that cannot record it directly is
// converted (channels mixed down, rate resampled) on the way out.
class QAudioDevice : public QObject
{
    Q_OBJECT

public:
    // The default input device, or the default output device when the
    // system lists no input at all. Nothing is started.
    explicit QAudioDevice(QObject* parent = nullptr);
    ~QAudioDevice() override;

    // Chooses the source and starts capturing it: an input device when
    // isInput, else the playback of the default output.
    void SetDevice(const QAudioDeviceInfo& info, bool isInput);
    // Starts recording from the chosen input; false when there is no device
    // or it cannot be opened (deviceMissing() tells which).
    bool StartInput();
    // Every byte captured since the previous call, in the stream format.
    QByteArray ReadAll();
    // The format of the bytes ReadAll() returns.
    QAudioFormat GetFormat() const;
    // How much sound (ms) the source collects per block: short while a
    // session streams it, longer while only a meter shows it. Kept across
    // SetDevice(). A running recording input takes it up with a new stream
    // (Qt cannot change it otherwise); nothing captured is lost on the way.
    void SetBlockDuration(int ms);
    int BlockDuration() const { return blockMs; }

    QAudioDeviceInfo Device() const { return device; }
    bool IsInput() const { return isInput; }

signals:
    void readyRead();
    // StartInput() found no recording or playback device at all; emitted
    // from the event loop after the call.
    void deviceMissing();

private:
    void OpenInputStream();

    // Parented to the owner, which may delete it first.
    QPointer<QAudioInput> audioInput;
    QIODevice* inputStream = nullptr;
    QAudioDeviceInfo device;
    QObject* owner = nullptr;
    QAudioLoopBackCapture* loopbackCapture = nullptr;
    bool isInput = true;
    std::unique_ptr<AudioStreamConverter> converter;
    // Built once per source, not for every block.
    QAudioFormat format;
    int blockMs = 20;
    // Converted bytes of an input stream replaced by a new block size, not
    // yet read.
    QByteArray held;
};

} // namespace ZRASR
