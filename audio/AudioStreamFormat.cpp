/*
 * Builds the stream format as a QAudioFormat, tests other formats against it, and writes a
 * matching WAV header, all from the same constants so that the three agree.
 */
#include "AudioStreamFormat.h"

#include <QtEndian>

namespace ZRASR {

QAudioFormat AudioStreamFormat()
{
    QAudioFormat format;
    format.setSampleRate(kStreamSampleRate);
    format.setChannelCount(kStreamChannels);
    format.setSampleSize(kStreamSampleSize);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    return format;
}

bool IsAudioStreamFormat(const QAudioFormat& format)
{
    return format.sampleRate() == kStreamSampleRate && format.channelCount() == kStreamChannels
        && format.sampleSize() == kStreamSampleSize && format.sampleType() == QAudioFormat::SignedInt
        && format.byteOrder() == QAudioFormat::LittleEndian;
}

QByteArray WavHeader()
{
    // 100 * 32000 = 3200000 bytes.
    constexpr quint32 dataSize = 100 * kStreamBytesPerSecond;
    QByteArray header(kWavHeaderSize, '\0');
    char* p = header.data();
    // Each helper moves p on, so the calls below must stay in field order and add up to 44 bytes.
    const auto put32 = [&p](quint32 v) { qToLittleEndian(v, p); p += 4; };
    const auto put16 = [&p](quint16 v) { qToLittleEndian(v, p); p += 2; };
    const auto tag = [&p](const char* t) { memcpy(p, t, 4); p += 4; };

    tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36.
    put32(dataSize + 36);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1); // PCM
    put16(kStreamChannels);
    put32(kStreamSampleRate);
    put32(kStreamBytesPerSecond);
    // Bytes per frame: 1 * 16 / 8 = 2.
    put16(kStreamChannels * kStreamSampleSize / 8);
    put16(kStreamSampleSize);
    tag("data");
    put32(dataSize);
    return header;
}

} // namespace ZRASR
