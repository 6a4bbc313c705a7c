/*
 * Plays the server side of one live WebSocket, either the text or the binary one. start() reads
 * the URL and sets m_binary, which decides whether text is parsed as a frame or just logged as a
 * keep-alive. Frames go through onFrame(), which logs them and sends the scripted replies, while
 * audio is counted and logged in onBinary(). The session owns its socket and deletes itself once
 * the socket disconnects.
 */
#include "LiveSession.h"

#include "ServiceConfig.h"
#include "ServiceLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

constexpr int kWavHeaderSize = 44;

// Looks at the tags at offsets 0, 8 and 36, so the whole 44-byte header has to be in this one
// packet; a shorter packet counts as plain PCM.
bool IsWavHeader(const QByteArray &data)
{
    return data.size() >= kWavHeaderSize && data.startsWith("RIFF") && data.mid(8, 8) == "WAVEfmt "
        && data.mid(36, 4) == "data";
}

} // namespace

LiveSession::LiveSession(QWebSocket *socket, int connection, const ServiceConfig &config, ServiceLog &log,
                         QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_connection(connection)
    , m_config(config)
    , m_log(log)
{
    // Parenting ties the socket's life to the session, so deleting the session deletes the socket
    // too.
    m_socket->setParent(this);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &LiveSession::onText);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &LiveSession::onBinary);
    connect(m_socket, &QWebSocket::disconnected, this, &LiveSession::onDisconnected);
}

LiveSession::~LiveSession()
{
    // The socket is a child and is destroyed after this body has run. Cutting its signals first
    // keeps a late disconnect from calling into a session that is already half destroyed.
    m_socket->disconnect(this);
}

QString LiveSession::cid() const
{
    // Format 'f' with no decimals writes every digit. The default format would turn 1234567 into
    // "1.23457e+06", and neither the URL check nor the destination check would match.
    return QString::number(m_config.liveConferenceId, 'f', 0);
}

void LiveSession::start()
{
    const QUrl url = m_socket->requestUrl();
    const QUrlQuery query(url);
    // Any path other than BinaryPath makes this a text session. Set here, not in the constructor,
    // so start() has to run before messages are handled.
    m_binary = url.path() == QLatin1String(BinaryPath);
    // The token and the conference id are only compared for the log; a mismatch does not close the
    // connection.
    const QString token = query.queryItemValue(QStringLiteral("connectToken"), QUrl::FullyDecoded);
    QJsonObject fields{{QStringLiteral("socket"), m_binary ? QStringLiteral("binary") : QStringLiteral("text")},
                       {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)},
                       {QStringLiteral("token_ok"), token == m_config.liveToken}};
    if (m_binary) {
        fields.insert(QStringLiteral("conference_ok"),
                      query.queryItemValue(QStringLiteral("conferenceId")) == cid());
        fields.insert(QStringLiteral("type"), query.queryItemValue(QStringLiteral("type")));
    }
    log(QStringLiteral("connect"), fields);
}

void LiveSession::onText(const QString &text)
{
    if (m_binary) {
        log(QStringLiteral("keepalive"), {{QStringLiteral("text"), text}});
        return;
    }
    onFrame(text.toUtf8());
}

void LiveSession::onFrame(const QByteArray &raw)
{
    // A frame: command line, header lines, an empty line, the body, NUL.
    const bool terminated = raw.endsWith('\0');
    const QByteArray frame = terminated ? raw.left(raw.size() - 1) : raw;
    // The first empty line ends the headers. In "SEND\ndestination:/x\n\n{}" it is found at 19, so
    // the body starts at 21. Without one the whole frame is head and the body is empty.
    const int blank = frame.indexOf("\n\n");
    const QByteArray head = blank < 0 ? frame : frame.left(blank);
    const QByteArray body = blank < 0 ? QByteArray() : frame.mid(blank + 2);
    const QList<QByteArray> lines = head.split('\n');
    const QString command = QString::fromUtf8(lines.value(0));
    QJsonObject headers;
    for (int i = 1; i < lines.size(); ++i) {
        // Splits at the first colon only, so a value may contain colons itself. A repeated header
        // name keeps its last value.
        const int colon = lines.at(i).indexOf(':');
        headers.insert(QString::fromUtf8(lines.at(i).left(colon)), QString::fromUtf8(lines.at(i).mid(colon + 1)));
    }
    // The whole frame as it came, its terminating NUL included.
    QJsonObject fields{{QStringLiteral("raw"), QString::fromUtf8(raw.constData(), raw.size())},
                       {QStringLiteral("command"), command},
                       {QStringLiteral("headers"), headers},
                       {QStringLiteral("body"), QString::fromUtf8(body)},
                       {QStringLiteral("nul"), terminated}};
    const QString destination = headers.value(QStringLiteral("destination")).toString();
    // A body that is not a JSON object gives an empty object here, so the lookups below yield
    // empty strings instead of failing.
    const QJsonObject message = QJsonDocument::fromJson(body).object();
    if (command == QLatin1String("SEND"))
        fields.insert(QStringLiteral("message"), message.value(QStringLiteral("message")).toString());
    log(QStringLiteral("frame"), fields);

    if (command == QLatin1String("CONNECT")) {
        sendFrame("CONNECTED\nversion:1.2\n\n");
    } else if (command == QLatin1String("SEND")
               && destination == QStringLiteral("/application/conferenceSendMessage/") + cid()
               && message.value(QStringLiteral("message")).toString() == QLatin1String("isLogin")) {
        // Reached only when the destination ends in this conference's id and the message is
        // exactly "isLogin"; other SEND frames are logged without a reply.
        const QByteArray answer = QJsonDocument(QJsonObject{{QStringLiteral("message"), QStringLiteral("LoginFinish")},
                                                            {QStringLiteral("fromUser"), QStringLiteral("1")}})
                                      .toJson(QJsonDocument::Compact);
        sendFrame("MESSAGE\ndestination:/topic/conference/source/" + cid().toUtf8()
                  + "\nsubscription:0\nmessage-id:1\ncontent-type:application/json\n\n" + answer);
    }
}

void LiveSession::sendFrame(const QByteArray &frame)
{
    // The NUL ends the frame on the wire. The size is passed explicitly below so that the
    // conversion keeps it instead of stopping there.
    const QByteArray text = frame + '\0';
    m_socket->sendTextMessage(QString::fromUtf8(text.constData(), text.size()));
}

void LiveSession::onBinary(const QByteArray &data)
{
    ++m_packets;
    // Tested on each packet, so a second stream on the same connection has its header taken off as
    // well. A packet of 3244 bytes that starts with a header adds 3200 to m_pcmTotal.
    const bool header = IsWavHeader(data);
    const QByteArray pcm = header ? data.mid(kWavHeaderSize) : data;
    m_pcmTotal += pcm.size();
    log(QStringLiteral("audio"), {{QStringLiteral("socket"), m_binary ? QStringLiteral("binary") : QStringLiteral("text")},
                                  {QStringLiteral("n"), m_packets},
                                  {QStringLiteral("bytes"), data.size()},
                                  {QStringLiteral("header_bytes"), header ? kWavHeaderSize : 0},
                                  {QStringLiteral("pcm_total"), m_pcmTotal},
                                  {QStringLiteral("pcm"), QString::fromLatin1(pcm.toBase64())}});
}

void LiveSession::onDisconnected()
{
    log(QStringLiteral("closed"), {{QStringLiteral("socket"), m_binary ? QStringLiteral("binary") : QStringLiteral("text")}});
    // Deferred because this runs inside a signal of the socket, which the session's destructor
    // would delete.
    deleteLater();
}

void LiveSession::log(const QString &event, QJsonObject fields)
{
    // Added here for each event, so a test can pick out the lines of one connection.
    fields.insert(QStringLiteral("conn"), m_connection);
    m_log.write(QStringLiteral("live"), event, fields);
}
