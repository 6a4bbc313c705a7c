#pragma once

#include <QAudioDeviceInfo>
#include <QByteArray>
#include <QList>
#include <QObject>

#include <vector>

class QHBoxLayout;
class QRadioButton;
class QWidget;
class QZrTabWrapper;

namespace ZRUI {
class QAudioAmpWidget;
}

namespace ZRASR {

class QAudioDevice;

// What stands behind one row of the sound-source page: the row's capture
// object (a child of the page, not owned here) and its level meter. The
// record is a child of the row's radio button and dies with it.
//
// The static functions work on a page's records in row order; both main
// windows keep theirs that way.
class QAudioUserData : public QObject
{
    Q_OBJECT

public:
    using Records = std::vector<QAudioUserData *>;

    QAudioUserData(QAudioDevice *device, ZRUI::QAudioAmpWidget *meter, bool selected,
                   QObject *owner);
    ~QAudioUserData() override;

    // The record attached to owner, or null.
    static QAudioUserData *Of(const QObject *owner);

    // One row of a sound-source page for device, laid out in row: a radio
    // button with the device's name (a managed input of page), 20 pixels, a
    // 75×13 level meter and a stretch, the widgets children of rowParent.
    // The radio button is checked for the default input, or for the default
    // output when there is no recording input at all. The row's capture
    // object, a child of page, starts capturing at once: a recording input
    // when device is among inputs, else the playback. The record returned is
    // attached to the radio button, selected when it is checked; the caller
    // connects the capture's readyRead() and the radio button's toggled().
    // A capture that finds no device at all shows the warning box. The
    // capture collects blocks of the meter's length (MeterBlockMs()).
    static QAudioUserData *CreateRow(QZrTabWrapper *page, QWidget *rowParent, QHBoxLayout *row,
                                     const QAudioDeviceInfo &device, const QList<QAudioDeviceInfo> &inputs);
    // The radio button of the row.
    QRadioButton *Radio() const;

    // Every byte the row's source captured since the last read; the row's
    // meter shows its level. Every row's meter moves, chosen or not.
    QByteArray ReadCaptured();

    // The first selected record, or null.
    static QAudioUserData *Selected(const Records &records);
    // A row's radio button was checked: its record becomes the only
    // selected one. Anything else (an unchecked button, an object without a
    // record) changes nothing.
    static void Choose(const Records &records, const QObject *radio);
    // Stops and deletes every record's capture object (see ReleaseCaptures
    // in SoundSources.h); the records keep a null device.
    static void ReleaseCaptures(const Records &records);

    // Capture block lengths (ms), settings audio/session_block_ms (20) and
    // audio/meter_block_ms (100): short blocks for the source a stream
    // sends, longer ones, and far fewer wake-ups, while only a meter shows a
    // source.
    static int SessionBlockMs();
    static int MeterBlockMs();
    // Gives every row's capture the block length of its use: the session's
    // for the selected row while streaming, the meter's for every other.
    static void ApplyBlockDurations(const Records &records, bool streaming);

    QAudioDevice *device = nullptr;
    ZRUI::QAudioAmpWidget *meter = nullptr;
    bool selected = false;
};

} // namespace ZRASR
