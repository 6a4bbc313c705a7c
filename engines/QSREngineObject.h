#pragma once

#include "ASRErrorLevel.h"
#include "ISREngine.h"

#include <QObject>
#include <QString>

namespace ZRASR {

// The Qt side every recognizer engine shares: the engine interface together
// with the three signals through which results, failures and readiness
// reach the window. The window holds its engine as this type, so it can
// connect to any engine, cloud or offline, without casting.
class QSREngineObject : public QObject, public ISREngine
{
    Q_OBJECT
    Q_INTERFACES(ZRASR::ISREngine)

public:
    explicit QSREngineObject(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

signals:
    void recognized(QString qsResult, int startTimeStamp, int endTimeStamp, bool bNewSent);
    void error(QString qsMsg, ASRErrorLevel el);
    void sessionStarted();
};

} // namespace ZRASR
