#pragma once

#include "QSREngineBase.h"

namespace ZRASR {

// The "PQASR" streaming recognizer: an HMAC-SHA1 checksum in the URL,
// 40 ms audio packets, a binary end message and results of its own shape.
class QPqSREngine : public QSREngineBase
{
    Q_OBJECT

public:
    explicit QPqSREngine(QObject *parent = nullptr);

    QString GetUrl() override;
    void ParseResult(const QString &message) override;
    bool SendEnd() override;
    void SetLanguage(const QString &code) override;
    int GetPacketSize() override;

private:
    QString m_sid;
};

} // namespace ZRASR
