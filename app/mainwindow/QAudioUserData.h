#pragma once

#include <QObject>

namespace ZRUI {
class QAudioAmpWidget;
}

namespace ZRASR {

class QAudioDevice;

// What stands behind one row of the sound-source page: the row's capture
// object (a child of the page, not owned here) and its level meter. The
// record is a child of the row's radio button and dies with it.
class QAudioUserData : public QObject
{
    Q_OBJECT

public:
    QAudioUserData(QAudioDevice *device, ZRUI::QAudioAmpWidget *meter, bool selected,
                   QObject *owner);
    ~QAudioUserData() override;

    // The record attached to owner, or null.
    static QAudioUserData *Of(const QObject *owner);

    QAudioDevice *device = nullptr;
    ZRUI::QAudioAmpWidget *meter = nullptr;
    bool selected = false;
};

} // namespace ZRASR
