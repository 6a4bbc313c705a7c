#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWebSocket>

#include <optional>

class StompFrame;

// The live service's client for one conference: a text socket carrying
// STOMP 1.2 frames and a binary socket carrying the venue's audio, opened
// together by the constructor.
//
// Once the text socket connects it sends CONNECT and subscribes to the
// conference's source and translator destinations without waiting for the
// service's CONNECTED frame. Every MESSAGE whose JSON body has a non-empty
// "message" becomes msgReceived. A socket whose opening handshake fails (an
// HTTP error in place of the upgrade, a refused connection) is reported as
// lost at once, without waiting for the service to close it. The client
// never reconnects: its owner deletes it and makes a new one. Deleting it
// closes both sockets and reports nothing more. Lives on one thread (the GUI
// thread).
//
// Settings (group "live"): ws_base, source_destination and
// translator_destination ("%1" stands for the conference id),
// heartbeat_destination (followed by "/" and the id).
class QZrWebStompClient : public QObject
{
    Q_OBJECT

public:
    QZrWebStompClient(double conferenceId, const QString& connectToken);
    ~QZrWebStompClient() override;

    // One SEND to destinationBase + "/" + conference id, with message in the
    // message body. Dropped until the text socket has connected.
    void SendConferenceMessage(const QString& destinationBase, const QString& message);

    // The service's keep-alive: a SEND with the message "Live:true" on the
    // text socket, then {"Live":"true"} as text on the binary socket. Sends
    // nothing until the text socket has connected.
    void SendHeartbeat();

    // One binary message on the binary socket, whatever its state (a socket
    // that is not open drops it).
    void SendAudio(const char* data, qint64 length);

    // The body of every SEND: {"message":...,"fromUser":"from","destUser":"to"}
    // with the message JSON-escaped.
    static QByteArray MessageBody(const QString& message);

    // What a text message from the service carries for the owner: a MESSAGE
    // frame whose JSON body has a non-empty "message", with the sender's
    // order ("fromUser" as a decimal text, else 0). Nothing for any other
    // frame or body.
    struct ConferenceMessage
    {
        QString message;
        int order = 0;
    };
    static std::optional<ConferenceMessage> ReadMessage(const QByteArray& frameText);

signals:
    void msgReceived(QString msg, int iOrder);
    void webSocketConnected();
    void webSocketDisConnected();
    // The audio socket has opened, or is gone (also when it never opened):
    // the owner decides what a lost audio socket means for the conference.
    void binaryConnected();
    void binaryDisConnected();

private slots:
    void OnConnected();
    void OnBinaryConnected();
    void OnTextMessageReceived(const QString& message);
    void OnBinaryMessageReceived(const QByteArray& binary);
    void OnDisConnect();
    void OnBinaryDisConnect();
    void OnTextError(QAbstractSocket::SocketError error);
    void OnBinaryError(QAbstractSocket::SocketError error);

private:
    void Subscribe(const QString& destination, const QByteArray& id);
    void SendFrame(const StompFrame& frame);
    static std::optional<ConferenceMessage> ReadMessageBody(const QByteArray& body);
    QString DestinationFor(const char* key, const char* fallback) const;
    QString Cid() const;
    // Closes a socket whose handshake failed, once the socket library has
    // finished reporting it.
    void AbortLater(QWebSocket* socket);

    QWebSocket m_textSocket;
    QWebSocket m_binarySocket;
    double m_conferenceId;
    bool m_textConnected = false;
    bool m_binaryConnected = false;
    // Each socket's loss is reported once, however many of its error and
    // disconnection signals follow.
    bool m_textLost = false;
    bool m_binaryLost = false;
};
