#pragma once

#include "RecognizerSession.h"

#include <functional>

// The "ZRASR" streaming recognizer: the request in the percent-encoded "s"
// parameter, signed with SHA-256; a text end message; results with segment
// ids that never repeat within a run of the services.
class ZrRecognizerSession : public RecognizerSession
{
    Q_OBJECT

public:
    using SegmentIds = std::function<int()>;

    ZrRecognizerSession(QWebSocket *socket, int connection, const ServiceConfig &config, ServiceLog &log,
                        SegmentIds segmentIds, QObject *parent = nullptr);

protected:
    QString service() const override { return QStringLiteral("zr"); }
    bool checkUrl(QJsonObject *fields, QString *language) override;
    bool isEndMessage(const QByteArray &data, bool binary) const override;
    void sendStarted() override;
    void sendRejected() override;
    void sendResult(const ScriptedResult &result) override;

private:
    SegmentIds m_segmentIds;
    int m_sentence = -1;
    int m_segmentId = 0;
};
