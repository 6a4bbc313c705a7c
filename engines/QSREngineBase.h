#pragma once

#include "ASRErrorLevel.h"
#include "QSREngineObject.h"

#include <QAbstractSocket>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <optional>

namespace ZRASR {

// A recognizer that streams PCM over one WebSocket. It owns the socket, the
// stream parameters and the trace, and reports through three signals; a
// subclass supplies the request URL, the result parser and, where its
// service differs, the end message, the language form and the packet size.
// The parser given here is the one of the "ZRASR" service.
//
// A handshake that has not completed within engines/handshake_timeout_ms,
// or that the server answers with anything but a valid upgrade, ends the
// connection and asks for a silent restart (error() with EL_Restart); a
// message larger than engines/max_message_bytes ends the connection.
class QSREngineBase : public QSREngineObject
{
    Q_OBJECT

public:
    using TimeSource = std::function<qint64()>;
    using SaltSource = std::function<QString()>;

    explicit QSREngineBase(QObject *parent = nullptr);
    ~QSREngineBase() override;

    bool Start() override;
    bool SendAudio(const char *data, qint64 length, bool first) override;
    bool SendEnd() override;
    void SetLanguage(const QString &code) override;
    void SetSampleRate(int rate) override;
    void SetChannels(int channels) override;
    void SetFormat(const QString &format) override;
    int GetPacketSize() override;
    bool NeedWavHeader() override;

    // Parses one message of the service and emits recognized() or error().
    virtual void ParseResult(const QString &message);
    // The request URL, built anew on every call; empty here.
    virtual QString GetUrl();

    // Where request signatures take the time (seconds since 1970 UTC) and
    // the salt from; the clock and random UUIDs unless replaced.
    void SetTimeSource(TimeSource source);
    void SetSaltSource(SaltSource source);

public slots:
    virtual void OnConnect();
    virtual void OnDisConnect();
    virtual void OnRecognizeResult(QString qsResult);
    virtual QPair<QString, ASRErrorLevel> GetASRErrorMsg(QString qsCode);
    virtual QPair<QString, ASRErrorLevel> GetNetErrorMsg(QAbstractSocket::SocketError e);

protected:
    QWebSocket &Socket() { return m_socket; }
    const QString &Language() const { return m_language; }
    int SampleRate() const { return m_sampleRate; }
    int Channels() const { return m_channels; }
    const QString &Format() const { return m_format; }
    void SetServiceLanguage(const QString &code) { m_language = code; }

    // Delivers the socket's text messages to OnRecognizeResult().
    void ConnectTextMessages();
    static void Trace(const QString &line);
    qint64 CurrentTime() const;
    QString NewSalt() const;

    static QByteArray TextEndMessage();

    // The handshake reached the server and failed there, or took too long.
    void FailHandshake(const QString &reason);

    // The JSON object of a service message; none for a message that is no
    // JSON object. An empty message is the service's end: error() asks for
    // a restart.
    std::optional<QJsonObject> MessageObject(const QString &message);

private:
    QString m_language;
    int m_sampleRate = 16000;
    int m_channels = 1;
    QString m_format = QStringLiteral("wav");
    QWebSocket m_socket;
    TimeSource m_timeSource;
    SaltSource m_saltSource;
    QTimer m_handshakeTimer;
    bool m_handshaking = false;
    // The connection to the server stands and the upgrade request went out.
    bool m_requestSent = false;
    bool m_handshakeFailed = false;
};

} // namespace ZRASR
