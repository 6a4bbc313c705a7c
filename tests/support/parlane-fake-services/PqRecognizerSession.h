#pragma once

#include "RecognizerSession.h"

// The "PQASR" streaming recognizer: an HMAC-SHA1 checksum in the URL, a
// "started" acknowledgement with a session id, a binary end message and
// results of its own shape.
class PqRecognizerSession : public RecognizerSession
{
    Q_OBJECT

public:
    PqRecognizerSession(QWebSocket *socket, int connection, const ServiceConfig &config, ServiceLog &log,
                        QObject *parent = nullptr);

protected:
    QString service() const override { return QStringLiteral("pq"); }
    bool checkUrl(QJsonObject *fields, QString *language) override;
    bool isEndMessage(const QByteArray &data, bool binary) const override;
    void sendStarted() override;
    void sendRejected() override;
    void sendResult(const ScriptedResult &result) override;

private:
    QString m_sid;
};
