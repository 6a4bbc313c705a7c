/*
 * Ties each audio device's radio button to its capture, its level meter and a selected flag.
 * CreateRow builds the widgets and hangs the record under the radio button, where Of finds it
 * again. Choose moves the selected flag, and ApplyBlockDurations then sets the capture block
 * lengths from it. ReleaseCaptures empties the device pointers, after which the records stay
 * usable but deliver no audio.
 */
#include "QAudioUserData.h"

#include "AppSettings.h"
#include "QAudioAmpWidget.h"
#include "QAudioDevice.h"
#include "SoundSources.h"

#include "QZrTabWrapper.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QRadioButton>

#include <utility>

namespace ZRASR {

QAudioUserData::QAudioUserData(QAudioDevice *device, ZRUI::QAudioAmpWidget *meter,
                               bool selected, QObject *owner)
    : QObject(owner)
    , device(device)
    , meter(meter)
    , selected(selected)
{
}

QAudioUserData::~QAudioUserData() = default;

// Only direct children count, so a container of several rows does not yield the record of one of
// them.
QAudioUserData *QAudioUserData::Of(const QObject *owner)
{
    return owner ? owner->findChild<QAudioUserData *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

QAudioUserData *QAudioUserData::CreateRow(QZrTabWrapper *page, QWidget *rowParent, QHBoxLayout *row,
                                          const QAudioDeviceInfo &device, const QList<QAudioDeviceInfo> &inputs)
{
    auto *radio = new QRadioButton(device.deviceName(), rowParent);
    page->AddManaged(radio);
    row->addWidget(radio);
    row->addSpacing(20);
    auto *meter = new ZRUI::QAudioAmpWidget(rowParent);
    meter->setFixedSize(75, 13);
    row->addWidget(meter);
    row->addStretch();

    // The default input is preselected whenever there are inputs; the default output takes its
    // place only when there are none.
    radio->setChecked(inputs.isEmpty() ? device == QAudioDeviceInfo::defaultOutputDevice()
                                       : device == QAudioDeviceInfo::defaultInputDevice());

    // Every row captures from now on, so that every meter moves. A capture
    // only reports that there is no device at all (from the event loop, once
    // the page is built); telling the user is the window's part.
    auto *capture = new QAudioDevice(page);
    QObject::connect(capture, &QAudioDevice::deviceMissing, capture, [] {
        QMessageBox::warning(nullptr, AppSettings::String(QStringLiteral("app/product")),
                             QStringLiteral("找不到录音和播放设备"));
    });
    capture->SetBlockDuration(MeterBlockMs());
    capture->SetDevice(device, inputs.contains(device));
    // The radio button becomes the record's parent, so both are destroyed together, while the
    // capture belongs to the page.
    return new QAudioUserData(capture, meter, radio->isChecked(), radio);
}

QRadioButton *QAudioUserData::Radio() const
{
    return qobject_cast<QRadioButton *>(parent());
}

// One read serves both the meter and the caller. After the capture is released it returns an empty
// array and leaves the meter alone.
QByteArray QAudioUserData::ReadCaptured()
{
    if (!device)
        return QByteArray();
    const QByteArray block = device->ReadAll();
    if (meter)
        meter->UpdateLevel(block, device->GetFormat());
    return block;
}

QAudioUserData *QAudioUserData::Selected(const Records &records)
{
    for (QAudioUserData *record : records) {
        if (record->selected)
            return record;
    }
    return nullptr;
}

void QAudioUserData::Choose(const Records &records, const QObject *radio)
{
    const auto *button = qobject_cast<const QAbstractButton *>(radio);
    // In an exclusive group a change also toggles the button that loses its check; that one is
    // ignored here.
    if (!button || !button->isChecked())
        return;
    QAudioUserData *chosen = Of(button);
    if (!chosen)
        return;
    // The chosen record has to be in the list, otherwise this clears every flag.
    for (QAudioUserData *record : records)
        record->selected = record == chosen;
}

void QAudioUserData::ReleaseCaptures(const Records &records)
{
    QList<QAudioDevice *> devices;
    // Each pointer is cleared before the captures are released, so no record can still reach one.
    for (QAudioUserData *record : records)
        devices.append(std::exchange(record->device, nullptr));
    // The qualification is needed because the member of the same name hides the namespace
    // function.
    ZRASR::ReleaseCaptures(devices);
}

int QAudioUserData::SessionBlockMs()
{
    return AppSettings::Int(QStringLiteral("audio/session_block_ms"), 20);
}

int QAudioUserData::MeterBlockMs()
{
    return AppSettings::Int(QStringLiteral("audio/meter_block_ms"), 100);
}

// Call it again after Choose or a change of streaming. With 20 and 100 ms and the second of three
// rows selected, streaming gives 100, 20, 100; otherwise all get 100.
void QAudioUserData::ApplyBlockDurations(const Records &records, bool streaming)
{
    const int session = SessionBlockMs();
    const int meter = MeterBlockMs();
    for (QAudioUserData *record : records) {
        if (record->device)
            record->device->SetBlockDuration(streaming && record->selected ? session : meter);
    }
}

} // namespace ZRASR
