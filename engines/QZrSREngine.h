#pragma once

#include "QSREngineBase.h"

namespace ZRASR {

// The "ZRASR" streaming recognizer: the whole request travels in one
// percent-encoded query parameter, signed with SHA-256 over the application
// key, a salt, the time and the application secret.
class QZrSREngine : public QSREngineBase
{
    Q_OBJECT

public:
    explicit QZrSREngine(QObject *parent = nullptr);

    QString GetUrl() override;
};

} // namespace ZRASR
