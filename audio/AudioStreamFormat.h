#pragma once

#include <QAudioFormat>
#include <QByteArray>

namespace ZRASR {

// The one audio format between capture and recognizer: 16 kHz, mono,
// 16-bit signed little-endian PCM.
constexpr int kStreamSampleRate = 16000;
constexpr int kStreamChannels = 1;
constexpr int kStreamSampleSize = 16;
constexpr int kStreamBytesPerSecond = kStreamSampleRate * kStreamChannels * kStreamSampleSize / 8;
constexpr int kWavHeaderSize = 44;

// QAudioFormat describing the stream format, codec "audio/pcm".
QAudioFormat AudioStreamFormat();

// True when `format` is the stream format (the codec is not compared).
bool IsAudioStreamFormat(const QAudioFormat& format);

// The fixed 44-byte RIFF/WAVE header that precedes a stream for engines that
// ask for one. Its sizes are constants (100 s of audio), not the real length.
QByteArray WavHeader();

} // namespace ZRASR
