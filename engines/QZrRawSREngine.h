#pragma once

#include "QSREngineBase.h"

namespace ZRASR {

// A plain recognition server: unauthenticated URL, a language message right
// after connecting, a text end marker, and sentences with word end times.
class QZrRawSREngine : public QSREngineBase
{
    Q_OBJECT

public:
    explicit QZrRawSREngine(QObject *parent = nullptr);

    QString GetUrl() override;
    void ParseResult(const QString &message) override;
    bool SendEnd() override;
    void SetLanguage(const QString &code) override;
    void OnConnect() override;
};

} // namespace ZRASR
