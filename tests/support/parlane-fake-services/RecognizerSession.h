#pragma once

#include "SpeechScript.h"

#include <QFile>
#include <QJsonObject>
#include <QObject>

#include <functional>
#include <memory>

class QWebSocket;
class ServiceLog;
struct ServiceConfig;

// One recognizer connection. It checks the signed URL, reads the stream
// (an optional 44-byte WAV header, then 16 kHz mono 16-bit PCM), answers
// scripted results for every second of PCM and handles the end message.
// Subclasses give the service's URL check and message shapes.
class RecognizerSession : public QObject
{
    Q_OBJECT

public:
    static constexpr int WavHeaderSize = 44;
    static constexpr int BytesPerSecond = 32000;

    RecognizerSession(QWebSocket *socket, int connection, const ServiceConfig &config, ServiceLog &log,
                      QObject *parent = nullptr);
    ~RecognizerSession() override;

    // Checks the URL, logs the connection and starts the conversation.
    void start(const QString &audioFolder);

protected:
    // The service's name in the log.
    virtual QString service() const = 0;
    // Checks the request URL; fills the log fields and the language.
    virtual bool checkUrl(QJsonObject *fields, QString *language) = 0;
    virtual bool isEndMessage(const QByteArray &data, bool binary) const = 0;
    virtual void sendStarted() = 0;
    virtual void sendRejected() = 0;
    virtual void sendResult(const ScriptedResult &result) = 0;

    QWebSocket *socket() const { return m_socket; }
    const ServiceConfig &config() const { return m_config; }
    int connection() const { return m_connection; }
    void sendJson(const QJsonObject &message);
    // The "st" object both recognizers use for one result.
    static QJsonObject sentenceObject(const ScriptedResult &result);
    void log(const QString &event, QJsonObject fields);

private:
    void onText(const QString &text);
    void onBinary(const QByteArray &data);
    void onEnd(const QByteArray &data, bool binary);
    void onDisconnected();
    int takeHeader(const QByteArray &data);
    void sendResults(const QList<ScriptedResult> &results);

    QWebSocket *m_socket;
    int m_connection;
    const ServiceConfig &m_config;
    ServiceLog &m_log;
    std::unique_ptr<SpeechScript> m_script;
    QFile m_audioFile;
    bool m_rejected = false;
    bool m_ended = false;
    bool m_firstBytes = true;
    QByteArray m_header;     // header bytes read so far, while it is incomplete
    bool m_inHeader = false;
    qint64 m_pcmBytes = 0;
    int m_packets = 0;
    int m_seconds = 0;
};
