#pragma once

#include <QAudioFormat>
#include <QColor>
#include <QWidget>

namespace ZRUI {

// A row of 15 bars showing the peak level of the latest block of PCM.
class QAudioAmpWidget : public QWidget
{
public:
    explicit QAudioAmpWidget(QWidget *parent = nullptr);

    // Sets the level from one block of samples in the given format; repaints
    // when the number of lit bars changed.
    void UpdateLevel(const QByteArray &pcm, const QAudioFormat &format);

    // Number of lit bars the block would give.
    int LevelOf(const QByteArray &pcm, const QAudioFormat &format) const;
    // Largest magnitude a sample of the format can have.
    static quint32 MaxAmplitude(const QAudioFormat &format);
    // Largest sample magnitude in the block; 0 for a format it cannot read.
    static quint32 PeakOf(const QByteArray &pcm, const QAudioFormat &format);

    int Level() const { return m_level; }
    int BarCount() const { return m_barCount; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_barCount = 15;
    int m_level = 0;
    QColor m_inactiveColor = QColor(216, 216, 216);
    QColor m_activeColor = QColor(252, 64, 65);
};

} // namespace ZRUI
