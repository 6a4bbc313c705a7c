/*
 * Turns a block of PCM into a count of lit bars and paints them. UpdateLevel asks LevelOf, which
 * divides the result of PeakOf by that of MaxAmplitude and scales it to the bar count. PeakOf
 * walks the samples and lets the helpers in the unnamed namespace decode them. Just the resulting
 * level is stored, and paintEvent reads it later.
 */
#include "QAudioAmpWidget.h"

#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ZRUI {

namespace {

template<typename T>
T ReadSample(const uchar *p, QAudioFormat::Endian order)
{
    return order == QAudioFormat::BigEndian ? qFromBigEndian<T>(p) : qFromLittleEndian<T>(p);
}

quint32 Magnitude(qint64 value)
{
    // Taking a qint64 lets the lowest values be negated: -2147483648 becomes 2147483648, which
    // overflows a qint32 but fits a quint32.
    return static_cast<quint32>(value < 0 ? -value : value);
}

// |x| scaled to the 32-bit integer range, clamped so that no float (huge,
// infinite or NaN) can overflow the conversion.
quint32 FloatMagnitude(float x)
{
    if (std::isnan(x))
        return 0;
    // Full scale 1.0 becomes 2147483648, while 2.0 would give 4294967296 and is cut to the quint32
    // maximum below.
    const double scaled = std::fabs(static_cast<double>(x)) * 2147483648.0;
    if (scaled >= 4294967295.0)
        return std::numeric_limits<quint32>::max();
    return static_cast<quint32>(scaled);
}

quint32 SampleMagnitude(const uchar *p, int sampleSize, QAudioFormat::SampleType type,
                        QAudioFormat::Endian order)
{
    switch (sampleSize) {
    case 8:
        if (type == QAudioFormat::UnSignedInt)
            return *p;
        if (type == QAudioFormat::SignedInt)
            return Magnitude(static_cast<qint8>(*p));
        return 0;
    case 16:
        if (type == QAudioFormat::UnSignedInt)
            return ReadSample<quint16>(p, order);
        if (type == QAudioFormat::SignedInt)
            return Magnitude(ReadSample<qint16>(p, order));
        return 0;
    case 32:
        if (type == QAudioFormat::UnSignedInt)
            return ReadSample<quint32>(p, order);
        if (type == QAudioFormat::SignedInt)
            return Magnitude(ReadSample<qint32>(p, order));
        if (type == QAudioFormat::Float) {
            // The bytes are put in host order as an integer first, and then copied bit for bit
            // into a float.
            const quint32 bits = ReadSample<quint32>(p, order);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return FloatMagnitude(value);
        }
        return 0;
    // Other sizes, such as 24 bits, count as silence.
    default:
        return 0;
    }
}

} // namespace

QAudioAmpWidget::QAudioAmpWidget(QWidget *parent)
    : QWidget(parent)
{
}

void QAudioAmpWidget::UpdateLevel(const QByteArray &pcm, const QAudioFormat &format)
{
    // Blocks arrive many times a second; the bars only change now and then.
    const int level = LevelOf(pcm, format);
    if (level == m_level)
        return;
    m_level = level;
    update();
}

quint32 QAudioAmpWidget::MaxAmplitude(const QAudioFormat &format)
{
    const int size = format.sampleSize();
    const QAudioFormat::SampleType type = format.sampleType();
    if (size == 8 && type == QAudioFormat::SignedInt)
        return 127;
    if (size == 8 && type == QAudioFormat::UnSignedInt)
        return 255;
    if (size == 16 && type == QAudioFormat::UnSignedInt)
        return 65535;
    if (size == 32 && (type == QAudioFormat::SignedInt || type == QAudioFormat::Float))
        return 2147483647u;
    if (size == 32 && type == QAudioFormat::UnSignedInt)
        return 4294967295u;
    // Signed 16-bit samples and unlisted formats share this value; no branch returns zero, so
    // LevelOf can divide by the result.
    return 32767;
}

quint32 QAudioAmpWidget::PeakOf(const QByteArray &pcm, const QAudioFormat &format)
{
    const int sampleSize = format.sampleSize();
    const int channels = format.channelCount();
    const int bytesPerSample = sampleSize / 8;
    // A format without sample size or channels describes no frames at all.
    if (bytesPerSample <= 0 || channels <= 0)
        return 0;
    const qint64 bytesPerFrame = static_cast<qint64>(bytesPerSample) * channels;
    // An incomplete frame at the end is dropped: 10 bytes of 16-bit stereo hold two frames of 4
    // bytes.
    const qint64 frames = pcm.size() / bytesPerFrame;

    const auto *data = reinterpret_cast<const uchar *>(pcm.constData());
    quint32 peak = 0;
    for (qint64 i = 0; i < frames * channels; ++i) {
        const quint32 m = SampleMagnitude(data + i * bytesPerSample, sampleSize,
                                          format.sampleType(), format.byteOrder());
        peak = std::max(peak, m);
    }
    return peak;
}

int QAudioAmpWidget::LevelOf(const QByteArray &pcm, const QAudioFormat &format) const
{
    const double max = MaxAmplitude(format);
    // Float samples beyond 1.0 can exceed the maximum; without this cut a peak of 2.0 would give
    // level 30 for 15 bars.
    const double peak = std::min<double>(PeakOf(pcm, format), max);
    // Adding 0.5 rounds to the nearest bar: a signed 16-bit peak of 1092 gives 0.9999 and no bar,
    // 1093 gives 1.0004 and one.
    return static_cast<int>(peak / max * m_barCount + 0.5);
}

void QAudioAmpWidget::paintEvent(QPaintEvent *)
{
    if (m_barCount <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Integer division gives whole-pixel slots: a width of 200 gives 13, so bars of 11 with gaps
    // of 2, and 5 pixels are left over on the right.
    const qreal slot = width() / m_barCount;
    const qreal barWidth = std::max(slot / 2, slot - 2);
    for (int i = 0; i < m_barCount; ++i) {
        painter.setBrush(i < m_level ? m_activeColor : m_inactiveColor);
        painter.drawRoundedRect(QRectF(i * slot, 0, barWidth, height()), 1.5, 1.5, Qt::AbsoluteSize);
    }
}

} // namespace ZRUI
