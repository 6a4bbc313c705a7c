/*
 * Keeps two WebSockets open for one conference: a text socket that speaks STOMP and a second one
 * that carries audio. The constructor opens both. When the text socket connects, the client sends
 * CONNECT and two subscriptions; outgoing messages are wrapped in SEND frames. Text arriving on
 * either socket goes through one path, which picks out MESSAGE frames, reads their JSON body and
 * emits msgReceived(). Connected and lost flags for each socket decide when sending is allowed and
 * make sure a loss is reported once.
 */
#include "QZrWebStompClient.h"

#include "BoundedJson.h"
#include "LiveEndpoints.h"
#include "StompFrame.h"

#include <QJsonObject>
#include <QLoggingCategory>

#include <limits>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcStomp, "parlane.live.stomp")

const char kSourceDestination[] = "/topic/conference/source/%1";
const char kTranslatorDestination[] = "/conference/receiveTranslatorMessage/%1";
// Has no "%1", unlike the two above, because SendConferenceMessage() appends "/" and the
// conference id itself.
const char kHeartbeatDestination[] = "/application/clientSendHeartbeatMessage";

// Quotes, backslashes and control characters escaped; everything else,
// non-ASCII text included, stays as it is.
QString JsonEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
            break;
        }
    }
    return out;
}

} // namespace

QZrWebStompClient::QZrWebStompClient(double conferenceId, const QString& connectToken)
    : m_textSocket(QString(), QWebSocketProtocol::Version13)
    , m_binarySocket(QString(), QWebSocketProtocol::Version13)
    , m_conferenceId(conferenceId)
{
    // The signals are connected before open(), so that no outcome of the attempt is missed. The
    // two sockets are independent: if one address is refused, the other is still tried.
    connect(&m_textSocket, &QWebSocket::connected, this, &QZrWebStompClient::OnConnected);
    connect(&m_textSocket, &QWebSocket::disconnected, this, &QZrWebStompClient::OnDisConnect);
    connect(&m_textSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        &QZrWebStompClient::OnTextError);
    const QUrl textUrl = LiveEndpoints::TextSocketUrl(connectToken);
    if (textUrl.isValid())
        m_textSocket.open(textUrl);

    connect(&m_binarySocket, &QWebSocket::connected, this, &QZrWebStompClient::OnBinaryConnected);
    connect(&m_binarySocket, &QWebSocket::disconnected, this, &QZrWebStompClient::OnBinaryDisConnect);
    connect(&m_binarySocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        &QZrWebStompClient::OnBinaryError);
    const QUrl binaryUrl = LiveEndpoints::BinarySocketUrl(Cid(), connectToken);
    if (binaryUrl.isValid())
        m_binarySocket.open(binaryUrl);
}

QZrWebStompClient::~QZrWebStompClient()
{
    // The sockets report their closing while they are destroyed; none of it
    // may reach the owner, who is already done with this client.
    m_textSocket.disconnect(this);
    m_binarySocket.disconnect(this);
}

void QZrWebStompClient::SendConferenceMessage(const QString& destinationBase, const QString& message)
{
    // Before the text socket has connected, messages are dropped, not queued. With id 42, a base
    // of "/application/note" gives the destination "/application/note/42".
    if (!m_textConnected)
        return;
    StompFrame::HeaderMap headers;
    headers.insert(QByteArrayLiteral("destination"), (destinationBase + QLatin1Char('/') + Cid()).toUtf8());
    SendFrame(StompFrame(QByteArrayLiteral("SEND"), headers, MessageBody(message)));
}

void QZrWebStompClient::SendHeartbeat()
{
    // The text socket's state gates both heartbeats: a STOMP frame on the text socket and a bare
    // JSON text, without any frame, on the audio socket.
    if (!m_textConnected)
        return;
    SendConferenceMessage(LiveEndpoints::Setting("live/heartbeat_destination", kHeartbeatDestination),
        QStringLiteral("Live:true"));
    m_binarySocket.sendTextMessage(QStringLiteral("{\"Live\":\"true\"}"));
}

void QZrWebStompClient::SendAudio(const char* data, qint64 length)
{
    // QByteArray is built with an int size, so a longer block would be cut by the conversion. The
    // bytes are copied here, and the caller may reuse its buffer after the call.
    if (!data || length < 0 || length > std::numeric_limits<int>::max())
        return;
    m_binarySocket.sendBinaryMessage(QByteArray(data, int(length)));
}

QByteArray QZrWebStompClient::MessageBody(const QString& message)
{
    QString body = QStringLiteral("{ \"message\":\"{msg}\",\"fromUser\":\"from\",\"destUser\":\"to\"}");
    // The text is escaped before it goes in: say "hi" becomes say \"hi\" inside the quotes.
    // Inserted text isn't searched again, so a message containing {msg} keeps it as it is.
    body.replace(QStringLiteral("{msg}"), JsonEscaped(message));
    return body.toUtf8();
}

void QZrWebStompClient::OnConnected()
{
    connect(&m_textSocket, &QWebSocket::textMessageReceived, this, &QZrWebStompClient::OnTextMessageReceived);
    connect(
        &m_textSocket, &QWebSocket::binaryMessageReceived, this, &QZrWebStompClient::OnBinaryMessageReceived);
    // Set before the signal and the frames: SendConferenceMessage() checks it, and from here on
    // OnTextError() leaves failures to the disconnected signal.
    m_textConnected = true;
    emit webSocketConnected();

    // STOMP requires CONNECT to come before the subscriptions, which follow at once without
    // waiting for the server's reply. Their ids, 0 and 1, must differ within the connection.
    StompFrame::HeaderMap headers;
    headers.insert(QByteArrayLiteral("accept-version"), QByteArrayLiteral("1.2"));
    SendFrame(StompFrame(QByteArrayLiteral("CONNECT"), headers));
    Subscribe(DestinationFor("live/source_destination", kSourceDestination), QByteArrayLiteral("0"));
    Subscribe(DestinationFor("live/translator_destination", kTranslatorDestination), QByteArrayLiteral("1"));
}

void QZrWebStompClient::OnBinaryConnected()
{
    m_binaryConnected = true;
    // The service may push STOMP frames on the audio socket too.
    connect(
        &m_binarySocket, &QWebSocket::textMessageReceived, this, &QZrWebStompClient::OnTextMessageReceived);
    emit binaryConnected();
}

void QZrWebStompClient::OnTextMessageReceived(const QString& message)
{
    // Connected to both sockets, so listeners can't tell which one a message came from.
    if (const std::optional<ConferenceMessage> received = ReadMessage(message.toUtf8()))
        emit msgReceived(received->message, received->order);
}

std::optional<QZrWebStompClient::ConferenceMessage> QZrWebStompClient::ReadMessage(
    const QByteArray& frameText)
{
    const StompFrame frame(frameText);
    // Other frames from the server, such as CONNECTED, RECEIPT or ERROR, end here without a
    // signal.
    if (frame.Command() != "MESSAGE")
        return std::nullopt;
    return ReadMessageBody(frame.Body());
}

// Binary messages on the text socket are deliberately left without effect.
void QZrWebStompClient::OnBinaryMessageReceived(const QByteArray&)
{
}

void QZrWebStompClient::OnDisConnect()
{
    // A failed opening calls this directly, and the later abort may make the socket report
    // disconnected as well; the flag lets just the first through. Nothing here resets it, so a
    // client serves one connection and isn't reopened.
    if (m_textLost)
        return;
    m_textLost = true;
    emit webSocketDisConnected();
}

void QZrWebStompClient::OnBinaryDisConnect()
{
    if (m_binaryLost)
        return;
    m_binaryLost = true;
    emit binaryDisConnected();
}

// A handshake answered with an HTTP error leaves the connection open for as
// long as the service likes; the attempt has failed all the same.
void QZrWebStompClient::OnTextError(QAbstractSocket::SocketError error)
{
    if (m_textConnected || m_textLost)
        return;
    qCWarning(lcStomp) << "text socket failed to open:" << error << m_textSocket.errorString();
    // The abort is only queued, so the loss is reported first and any disconnected signal that
    // follows finds m_textLost already set.
    AbortLater(&m_textSocket);
    OnDisConnect();
}

void QZrWebStompClient::OnBinaryError(QAbstractSocket::SocketError error)
{
    if (m_binaryConnected || m_binaryLost)
        return;
    qCWarning(lcStomp) << "audio socket failed to open:" << error << m_binarySocket.errorString();
    AbortLater(&m_binarySocket);
    OnBinaryDisConnect();
}

void QZrWebStompClient::AbortLater(QWebSocket* socket)
{
    // Aborting from the event loop keeps the socket from being torn down inside its own error
    // signal. With this client as context, a pending call is discarded when the client is
    // destroyed, so it can't touch a socket that has gone with it.
    QMetaObject::invokeMethod(
        this, [socket] { socket->abort(); }, Qt::QueuedConnection);
}

void QZrWebStompClient::Subscribe(const QString& destination, const QByteArray& id)
{
    StompFrame::HeaderMap headers;
    headers.insert(QByteArrayLiteral("destination"), destination.toUtf8());
    headers.insert(QByteArrayLiteral("id"), id);
    SendFrame(StompFrame(QByteArrayLiteral("SUBSCRIBE"), headers));
}

void QZrWebStompClient::SendFrame(const StompFrame& frame)
{
    QByteArray text = frame.Serialize();
    // This must be the char '\0': appending the string literal "\0" would add nothing, since it
    // reads as empty.
    text += '\0';
    // The whole text: the terminating NUL must reach the wire.
    m_textSocket.sendTextMessage(QString::fromUtf8(text.constData(), text.size()));
}

std::optional<QZrWebStompClient::ConferenceMessage> QZrWebStompClient::ReadMessageBody(const QByteArray& body)
{
    const std::optional<QJsonObject> parsed = BoundedJson::ParseObject(body);
    if (!parsed) {
        qCDebug(lcStomp) << "MESSAGE body is not a JSON object or is refused";
        return std::nullopt;
    }
    // A missing, non-string or empty "message" discards the whole frame, whereas an unusable order
    // doesn't.
    ConferenceMessage received;
    received.message = parsed->value(QStringLiteral("message")).toString();
    if (received.message.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The order number travels as text in "fromUser": "17" gives 17, while "from" or a bare JSON
    // number gives 0.
    received.order = parsed->value(QStringLiteral("fromUser")).toString().toInt(&ok, 10);
    if (!ok)
        received.order = 0;
    return received;
}

QString QZrWebStompClient::DestinationFor(const char* key, const char* fallback) const
{
    // The setting must contain "%1" for the id to appear: "/topic/conference/source/%1" with id 42
    // gives "/topic/conference/source/42".
    return LiveEndpoints::Setting(key, fallback).arg(Cid());
}

QString QZrWebStompClient::Cid() const
{
    return LiveEndpoints::ConferenceIdText(m_conferenceId);
}
