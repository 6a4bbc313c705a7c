/*
 * Ties a capture object and its level meter to an owner object by becoming its direct child, which
 * is where Of() looks for the record.
 */
#include "QAudioUserData.h"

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

QAudioUserData *QAudioUserData::Of(const QObject *owner)
{
    return owner ? owner->findChild<QAudioUserData *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

} // namespace ZRASR
