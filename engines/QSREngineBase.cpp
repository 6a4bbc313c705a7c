/*
 * Runs a recognition session over a WebSocket and carries the default protocol that subclasses
 * adjust. Start() opens the address from GetUrl(), and a timer limits the handshake; once
 * connected, text messages pass through OnRecognizeResult() to the virtual ParseResult(), which
 * emits recognized() or error(). Three flags separate a failed handshake from a lost connection,
 * so that a failure is reported along one path. The id of the last segment is shared by all
 * engines in the process.
 */
#include "QSREngineBase.h"

#include "AppSettings.h"
#include "BoundedJson.h"
#include "EngineTrace.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <climits>

namespace ZRASR {

namespace {

// Segment id of the last result the "ZRASR" parser emitted, for the whole
// life of the process: a session whose first segment continues the previous
// id does not start a new sentence.
int g_lastSegmentId = 0;

// The text is UTF-8 and is decoded in Lookup(), so this source file has to stay UTF-8. The level
// decides how the receiver of error() reacts.
struct ErrorRow
{
    int code;
    const char *text;
    ASRErrorLevel level;
};

const ErrorRow kServiceErrors[] = {
    {101, "连接服务失败：101, 缺少必填的参数!", EL_Fatal},
    {102, "连接服务失败：102, 不支持的语言类型!", EL_Fatal},
    {104, "连接服务失败：104, 不支持的接口版本!", EL_Fatal},
    {105, "连接服务失败：105, 不支持的签名类型!", EL_Fatal},
    {106, "连接服务失败：106, 不支持的返回格式!", EL_Fatal},
    {107, "连接服务失败：107, 不支持的传输加密类型!", EL_Fatal},
    {108, "连接服务失败：108, appKey无效!", EL_Fatal},
    {110, "连接服务失败：110, 无相关服务的有效实例!", EL_Fatal},
    {111, "连接服务失败：111, devId无效!", EL_Fatal},
    {112, "连接服务失败：112, productId无效!", EL_Fatal},
    {201, "连接服务失败：201, 解密失败，可能为DES,BASE64,URLDecode的错误!", EL_Restart},
    {203, "连接服务失败：203, 访问IP地址不在可访问IP列表!", EL_Restart},
    {205, "连接服务失败：205, 请求的接口与应用的平台类型不一致!", EL_Restart},
    {206, "连接服务失败：206, 时间戳无效导致签名校验失败!", EL_Restart},
    {207, "连接服务失败：207, 重放请求！", EL_Restart},
    {303, "连接服务失败：303, 服务端其他错误！", EL_Restart},
    {304, "连接服务失败：304, 会话闲置太久超时!", EL_Restart},
    {401, "连接服务失败：401, 账户已经欠费停止!", EL_Restart},
    {9001, "连接服务失败：9001, 不支持的语音格式!", EL_Fatal},
    {9002, "连接服务失败：9002, 不支持的语音采样率!", EL_Fatal},
    {9003, "连接服务失败：9003, 不支持的语音通道!", EL_Fatal},
    {9004, "连接服务失败：9004, 不支持的语音上传类型!", EL_Fatal},
    {9005, "连接服务失败：9005, 不支持的语音识别 Language类型!", EL_Fatal},
    {9301, "连接服务失败：9301, ASR识别失败!", EL_Restart},
    {9303, "连接服务失败：9303, 服务器内部错误!", EL_Restart},
    {9411, "连接服务失败：9411, 访问频率受限（超过最大调用次数）", EL_Restart},
    {9412, "连接服务失败：9412, 超过最大处理语音长度", EL_Restart},
};

// Keyed by Qt's own enumerators, which GetNetErrorMsg() converts to int for the lookup.
const ErrorRow kSocketErrors[] = {
    {QAbstractSocket::ConnectionRefusedError, "服务器拒绝连接或者连接超时!", EL_Fatal},
    {QAbstractSocket::RemoteHostClosedError, "远程服务器关闭了连接!", EL_Restart},
    {QAbstractSocket::HostNotFoundError, "找不到远程服务器!", EL_Fatal},
    {QAbstractSocket::SocketAccessError, "Socket操作失败，可能是缺少相关权限!", EL_Fatal},
    {QAbstractSocket::SocketResourceError, "本地socket资源耗尽", EL_Fatal},
    {QAbstractSocket::SocketTimeoutError, "读写数据超时！", EL_Fatal},
    {QAbstractSocket::DatagramTooLargeError, "报文长度超过限制！", EL_Fatal},
    {QAbstractSocket::NetworkError, "网络不可用！", EL_Fatal},
    {QAbstractSocket::ProxyAuthenticationRequiredError, "代理验证失败！", EL_Fatal},
    {QAbstractSocket::SslHandshakeFailedError, "SSL握手失败！", EL_Fatal},
    {QAbstractSocket::ProxyConnectionRefusedError, "代理服务器拒绝连接！", EL_Fatal},
    {QAbstractSocket::ProxyConnectionClosedError, "代理服务器已经关闭！", EL_Fatal},
    {QAbstractSocket::ProxyConnectionTimeoutError, "连接代理服务器超时！", EL_Fatal},
    {QAbstractSocket::ProxyNotFoundError, "找不到代理服务器！", EL_Fatal},
    {QAbstractSocket::ProxyProtocolError, "不支持的代理服务器协议！", EL_Fatal},
    {QAbstractSocket::OperationError, "Socket操作失败, 可能socket处理异常状态中！", EL_Fatal},
    {QAbstractSocket::SslInternalError, "SSL内部错误！", EL_Fatal},
    {QAbstractSocket::TemporaryError, "临时错误！", EL_Restart},
    {QAbstractSocket::UnknownSocketError, "发生了错误！", EL_Restart},
};

constexpr int kDefaultHandshakeTimeoutMs = 10000;
constexpr int kDefaultMaxMessageBytes = 1 << 20;

// The array reference lets the compiler deduce the row count. A code without a row gives an empty
// text and EL_Fatal, so an unknown failure ends the session instead of restarting it.
template <size_t N>
QPair<QString, ASRErrorLevel> Lookup(const ErrorRow (&table)[N], int code)
{
    for (const ErrorRow &row : table) {
        if (row.code == code)
            return {QString::fromUtf8(row.text), row.level};
    }
    return {QString(), EL_Fatal};
}

} // namespace

QSREngineBase::QSREngineBase(QObject *parent)
    : QSREngineObject(parent)
    , m_socket(QString(), QWebSocketProtocol::Version13)
{
    // Paired with the Release() in the destructor; the shared trace file stays open as long as one
    // engine holds it.
    EngineTrace::Acquire();
    // Queued connections can carry the level only if the type is registered under the name used in
    // the signal.
    qRegisterMetaType<ASRErrorLevel>("ASRErrorLevel");

    // A larger message ends the connection before it is held in memory.
    const quint64 maxMessage = quint64(std::max(
        1, AppSettings::Int(QStringLiteral("engines/max_message_bytes"), kDefaultMaxMessageBytes)));
    m_socket.setMaxAllowedIncomingMessageSize(maxMessage);
    m_socket.setMaxAllowedIncomingFrameSize(maxMessage);

    m_handshakeTimer.setSingleShot(true);
    connect(&m_handshakeTimer, &QTimer::timeout, this,
            [this] { FailHandshake(QStringLiteral("WebSocket handshake timed out")); });
    // The socket writes the upgrade request as soon as the server accepted
    // the connection; a failure after that is the handshake's.
    connect(&m_socket, &QWebSocket::bytesWritten, this, [this] {
        if (m_handshaking)
            m_requestSent = true;
    });
    connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this] {
        // A failure before the request went out, such as a refused connection, is not handled
        // here; it is left to the disconnected handler, which looks up the socket error.
        if (m_handshaking && m_requestSent)
            FailHandshake(QStringLiteral("WebSocket handshake failed: ") + m_socket.errorString());
    });

    // Through the virtual slots, so that a subclass's override runs.
    connect(&m_socket, &QWebSocket::connected, this, [this] {
        // Cleared before OnConnect() so that neither the timer nor a later socket error can still
        // be taken for a failed handshake.
        m_handshaking = false;
        m_handshakeTimer.stop();
        OnConnect();
    });
    connect(&m_socket, &QWebSocket::disconnected, this, [this] {
        // FailHandshake() aborts the socket, which leads back here; the failure has been reported
        // by then and must not reach error() twice.
        if (m_handshakeFailed)
            return;
        if (m_handshaking && m_requestSent) {
            FailHandshake(QStringLiteral("WebSocket handshake failed: ") + m_socket.errorString());
            return;
        }
        m_handshaking = false;
        m_handshakeTimer.stop();
        OnDisConnect();
    });
}

QSREngineBase::~QSREngineBase()
{
    // No slot may run on a half-destroyed engine while the socket closes.
    m_socket.disconnect(this);
    EngineTrace::Release();

    // The end message and the close frame must reach the wire before the
    // socket is destroyed, which drops what it has not written yet.
    // A socket still in its handshake can take no frame; it is dropped.
    if (m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.sendTextMessage(QString::fromLatin1(TextEndMessage()));
        m_socket.flush();
        m_socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
        m_socket.flush();
    } else {
        m_socket.abort();
    }
}

bool QSREngineBase::Start()
{
    // The connection's outcome arrives later through the socket; what is
    // known now is whether there is a WebSocket address to try at all. A
    // bad one is still handed to the socket, whose failure then takes the
    // usual road to error().
    m_handshaking = true;
    // The flags of an earlier attempt are reset before open(), because the socket may emit signals
    // before that call returns.
    m_requestSent = false;
    m_handshakeFailed = false;
    m_handshakeTimer.start(
        std::max(1, AppSettings::Int(QStringLiteral("engines/handshake_timeout_ms"), kDefaultHandshakeTimeoutMs)));
    const QUrl url(GetUrl(), QUrl::TolerantMode);
    m_socket.open(url);
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("wss") || scheme == QLatin1String("ws"));
}

void QSREngineBase::FailHandshake(const QString &reason)
{
    // The timer, the socket error and the disconnect can all report the same failure; the first
    // one clears the flag and the others end here.
    if (!m_handshaking)
        return;
    m_handshaking = false;
    // Both flags must be set before abort(), since the disconnected handler reads them while
    // abort() is still running.
    m_handshakeFailed = true;
    m_handshakeTimer.stop();
    m_socket.abort();
    Trace(reason);
    emit error(reason, EL_Restart);
}

bool QSREngineBase::SendAudio(const char *data, qint64 length, bool first)
{
    if (first)
        emit error(QStringLiteral("send first block"), EL_Info);

    qint64 sent = -1;
    // QByteArray takes an int size. A length above INT_MAX is not sent, and sent stays at -1, so
    // the packet is traced and returned as failed.
    if (data && length >= 0 && length <= INT_MAX)
        sent = m_socket.sendBinaryMessage(QByteArray(data, int(length)));
    EngineTrace::WritePacket(sent == length);
    return sent == length;
}

bool QSREngineBase::SendEnd()
{
    m_socket.sendTextMessage(QString::fromLatin1(TextEndMessage()));
    return true;
}

void QSREngineBase::SetLanguage(const QString &code)
{
    m_language = code;
}

void QSREngineBase::SetSampleRate(int rate)
{
    m_sampleRate = rate;
}

void QSREngineBase::SetChannels(int channels)
{
    m_channels = channels;
}

void QSREngineBase::SetFormat(const QString &format)
{
    m_format = format;
}

int QSREngineBase::GetPacketSize()
{
    // 3200 samples of 16-bit mono, 200 ms at 16 kHz.
    return 6400;
}

bool QSREngineBase::NeedWavHeader()
{
    return true;
}

QString QSREngineBase::GetUrl()
{
    // A subclass has to supply the address; with this empty one Start() returns false.
    return QString();
}

void QSREngineBase::SetTimeSource(TimeSource source)
{
    m_timeSource = std::move(source);
}

void QSREngineBase::SetSaltSource(SaltSource source)
{
    m_saltSource = std::move(source);
}

void QSREngineBase::OnConnect()
{
    ConnectTextMessages();
    emit error(QStringLiteral("Connect success: ") + m_socket.requestUrl().toString(), EL_Info);
    emit sessionStarted();
}

void QSREngineBase::OnDisConnect()
{
    // A server that closes the connection gives RemoteHostClosedError, which the table rates
    // EL_Restart, while most other socket errors are fatal.
    const QPair<QString, ASRErrorLevel> message = GetNetErrorMsg(m_socket.error());
    emit error(message.first, message.second);
    Trace(message.first);
}

void QSREngineBase::OnRecognizeResult(QString qsResult)
{
    // Traced before parsing, so that a message the parser rejects or ignores still appears in the
    // trace.
    Trace(qsResult);
    ParseResult(qsResult);
}

QPair<QString, ASRErrorLevel> QSREngineBase::GetASRErrorMsg(QString qsCode)
{
    bool ok = false;
    const int code = qsCode.toInt(&ok, 10);
    // A code that is not a number has no row to look up. "108" gives its text with EL_Fatal, "999"
    // an empty text with EL_Fatal, and "abc" an empty text with EL_Info.
    if (!ok)
        return {QString(), EL_Info};
    return Lookup(kServiceErrors, code);
}

QPair<QString, ASRErrorLevel> QSREngineBase::GetNetErrorMsg(QAbstractSocket::SocketError e)
{
    return Lookup(kSocketErrors, int(e));
}

std::optional<QJsonObject> QSREngineBase::MessageObject(const QString &message)
{
    // An empty message is reported as the end of the session. Text that does not parse gives no
    // value either, but without a signal from here, so callers just return.
    if (message.isEmpty()) {
        emit error(QStringLiteral("end"), EL_Restart);
        return std::nullopt;
    }
    return BoundedJson::ParseObject(message.toUtf8());
}

void QSREngineBase::ParseResult(const QString &message)
{
    const std::optional<QJsonObject> parsed = MessageObject(message);
    if (!parsed)
        return;
    const QJsonObject &root = *parsed;

    const QString code = root.value(QLatin1String("errorCode")).toString();
    // Only the JSON string "0" means success. A missing or numeric errorCode reads as an empty
    // string and takes the error branch.
    if (code != QLatin1String("0")) {
        const QPair<QString, ASRErrorLevel> failure = GetASRErrorMsg(code);
        Trace(failure.first);
        emit error(failure.first, failure.second);
        return;
    }

    if (root.value(QLatin1String("action")).toString() != QLatin1String("recognition"))
        return;

    const QJsonArray results = root.value(QLatin1String("result")).toArray();
    for (const QJsonValue &item : results) {
        if (!item.isObject())
            continue;
        const QJsonObject result = item.toObject();
        const QJsonObject st = result.value(QLatin1String("st")).toObject();
        const QJsonArray words = st.value(QLatin1String("ws")).toArray();
        const bool complete = st.value(QLatin1String("type")).toInt() == 0;
        if (words.isEmpty())
            continue;

        QString text;
        for (const QJsonValue &word : words) {
            if (word.isObject())
                text += word.toObject().value(QLatin1String("w")).toString();
        }
        if (text.isEmpty())
            continue;

        // A result without a segment id reads as -1 and is skipped before it can change the
        // remembered id.
        const int segmentId = result.value(QLatin1String("seg_id")).toInt(-1);
        if (segmentId < 0)
            continue;
        const bool newSegment = segmentId != g_lastSegmentId;
        g_lastSegmentId = segmentId;

        const int start = st.value(QLatin1String("bg")).toInt();
        // With 4 as the last id, segment 5 from 100 to 900 is first emitted with start and end
        // both 100; when 5 comes again, the end is 900.
        const int end = newSegment ? start : st.value(QLatin1String("ed")).toInt();
        // For English the flag is true on the first result of a segment and false on its repeats;
        // for other languages it follows the type field, where 0 or a missing value means
        // complete.
        const bool flag = m_language == QLatin1String("en") ? newSegment : complete;
        emit recognized(text, start, end, flag);
    }
}

void QSREngineBase::ConnectTextMessages()
{
    // OnConnect() runs again on every new connection of the same socket. Without the unique
    // connection each message would then be parsed and emitted several times. Qt can check this
    // only for a member function, not for a lambda.
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &QSREngineBase::OnRecognizeResult,
            Qt::UniqueConnection);
}

void QSREngineBase::Trace(const QString &line)
{
    EngineTrace::WriteLine(line);
}

qint64 QSREngineBase::CurrentTime() const
{
    // Whole seconds since the epoch unless a source was set; setting an empty source brings the
    // system clock back.
    return m_timeSource ? m_timeSource() : QDateTime::currentSecsSinceEpoch();
}

QString QSREngineBase::NewSalt() const
{
    return m_saltSource ? m_saltSource() : QUuid::createUuid().toString();
}

QByteArray QSREngineBase::TextEndMessage()
{
    // Plain ASCII, so the Latin-1 conversion of the callers that send it as text loses nothing.
    return QByteArrayLiteral("{\"end\":\"true\"}");
}

} // namespace ZRASR
