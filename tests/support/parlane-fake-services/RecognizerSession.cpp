/*
 * Runs one recognizer connection from the URL check to the close, leaving the message formats to
 * the derived class. The amount of PCM received, not the clock, drives the script: each full
 * second of sound advances it, and the end message finishes it. m_script exists only for a
 * verified connection, so a rejected one never gets results. The events on the way are logged, and
 * the session deletes itself after the disconnect.
 */
#include "RecognizerSession.h"

#include "ServiceConfig.h"
#include "ServiceLog.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>
#include <QtEndian>

#include <cstdlib>

namespace {

// The largest absolute sample value of little-endian 16-bit PCM.
int Peak(const char *data, int size)
{
    int peak = 0;
    // The bound skips an odd last byte. Widening to int before abs lets the sample -32768 give
    // 32768, which would not fit in 16 bits.
    for (int i = 0; i + 1 < size; i += 2)
        peak = qMax(peak, std::abs(int(qFromLittleEndian<qint16>(data + i))));
    return peak;
}

// Reads fixed offsets without checking the size, so it must be given a complete header. The
// numbers are little-endian, as WAV stores them.
QJsonObject HeaderFields(const QByteArray &header)
{
    const char *p = header.constData();
    return {
        {QStringLiteral("bytes"), header.size()},
        {QStringLiteral("hex"), QString::fromLatin1(header.toHex())},
        {QStringLiteral("riff"), header.startsWith("RIFF") && header.mid(8, 8) == "WAVEfmt "},
        {QStringLiteral("format"), qFromLittleEndian<quint16>(p + 20)},
        {QStringLiteral("channels"), qFromLittleEndian<quint16>(p + 22)},
        {QStringLiteral("rate"), qint64(qFromLittleEndian<quint32>(p + 24))},
        {QStringLiteral("byte_rate"), qint64(qFromLittleEndian<quint32>(p + 28))},
        {QStringLiteral("bits"), qFromLittleEndian<quint16>(p + 34)},
        {QStringLiteral("data_tag"), header.mid(36, 4) == "data"},
    };
}

} // namespace

RecognizerSession::RecognizerSession(QWebSocket *socket, int connection, const ServiceConfig &config,
                                     ServiceLog &log, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_connection(connection)
    , m_config(config)
    , m_log(log)
{
    m_socket->setParent(this);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &RecognizerSession::onText);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &RecognizerSession::onBinary);
    connect(m_socket, &QWebSocket::disconnected, this, &RecognizerSession::onDisconnected);
}

RecognizerSession::~RecognizerSession()
{
    // The derived part is already gone here, so a disconnect signal from the dying socket must not
    // reach onDisconnected(), whose logging calls the virtual service().
    m_socket->disconnect(this);
}

void RecognizerSession::start(const QString &audioFolder)
{
    QJsonObject fields{{QStringLiteral("url"), m_socket->requestUrl().toString(QUrl::FullyEncoded)}};
    QString language;
    const bool verified = checkUrl(&fields, &language);
    fields.insert(QStringLiteral("verified"), verified);
    fields.insert(QStringLiteral("language"), language);

    // Only verified connections get a file, for example "conn-3-pq.wav". If it cannot be opened
    // the session goes on without it and the log has no audio_file field.
    if (verified && !audioFolder.isEmpty()) {
        m_audioFile.setFileName(
            QDir(audioFolder).filePath(QStringLiteral("conn-%1-%2.wav").arg(m_connection).arg(service())));
        if (m_audioFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fields.insert(QStringLiteral("audio_file"), m_audioFile.fileName());
    }
    log(QStringLiteral("connect"), fields);

    // Logging comes first so that a refused connection leaves its URL and check results behind.
    // The rejection message is sent before the close, or the client would not receive it.
    if (!verified) {
        m_rejected = true;
        sendRejected();
        m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("authentication failed"));
        return;
    }
    m_script = std::make_unique<SpeechScript>(language);
    sendStarted();
}

void RecognizerSession::sendJson(const QJsonObject &message)
{
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

QJsonObject RecognizerSession::sentenceObject(const ScriptedResult &result)
{
    QJsonArray words;
    for (const QString &piece : result.pieces)
        words.append(QJsonObject{{QStringLiteral("w"), piece}});
    // Type 0 marks a final result and 1 an interim one. The pieces "a" and "b" become
    // [{"w":"a"},{"w":"b"}] under "ws".
    return QJsonObject{
        {QStringLiteral("type"), result.final ? 0 : 1},
        {QStringLiteral("bg"), result.startMs},
        {QStringLiteral("ed"), result.endMs},
        {QStringLiteral("ws"), words},
    };
}

void RecognizerSession::log(const QString &event, QJsonObject fields)
{
    fields.insert(QStringLiteral("conn"), m_connection);
    m_log.write(service(), event, fields);
}

void RecognizerSession::onText(const QString &text)
{
    const QByteArray data = text.toUtf8();
    // The derived class decides which form ends the stream; other text is logged and has no
    // further effect.
    if (isEndMessage(data, false)) {
        onEnd(data, false);
        return;
    }
    log(QStringLiteral("text"), {{QStringLiteral("text"), text}, {QStringLiteral("after_end"), m_ended}});
}

void RecognizerSession::onBinary(const QByteArray &data)
{
    // Tested before m_rejected, so an end message on a rejected connection still appears in the
    // log.
    if (isEndMessage(data, true)) {
        onEnd(data, true);
        return;
    }
    if (m_rejected)
        return;
    // Written as received, header included, so a stream that starts with a WAV header is stored
    // with it. Audio after the end message is stored too.
    if (m_audioFile.isOpen())
        m_audioFile.write(data);

    ++m_packets;
    QJsonObject fields{{QStringLiteral("bytes"), data.size()}, {QStringLiteral("packet"), m_packets}};
    if (m_ended)
        fields.insert(QStringLiteral("after_end"), true);

    // Header bytes are kept out of the PCM count, or the script would run ahead of the sound. A
    // first packet of 1280 bytes with a whole 44-byte header counts as 1236.
    const int headerBytes = takeHeader(data);
    if (headerBytes > 0)
        fields.insert(QStringLiteral("header_bytes"), headerBytes);
    const int pcm = data.size() - headerBytes;
    m_pcmBytes += pcm;
    fields.insert(QStringLiteral("pcm_bytes"), pcm);
    fields.insert(QStringLiteral("pcm_total"), m_pcmBytes);
    fields.insert(QStringLiteral("peak"), Peak(data.constData() + headerBytes, pcm));
    log(QStringLiteral("audio"), fields);

    // Audio after the end is still counted and logged above, but brings no more results.
    if (!m_script || m_ended)
        return;
    // A loop because one packet may complete several seconds: if the total jumps from half a
    // second to three, the script advances three times. The cast keeps the product from
    // overflowing an int on long streams.
    while (m_pcmBytes >= qint64(m_seconds + 1) * BytesPerSecond) {
        ++m_seconds;
        sendResults(m_script->advance());
    }
}

// How many of the packet's bytes belong to the WAV header. A stream whose
// first bytes are "RIFF" begins with a 44-byte header, which may span
// packets; any other stream is PCM from its first byte.
int RecognizerSession::takeHeader(const QByteArray &data)
{
    // The first packet alone decides whether there is a header; later packets that begin with
    // "RIFF" are PCM.
    if (m_firstBytes) {
        m_firstBytes = false;
        m_inHeader = data.startsWith("RIFF");
        if (!m_inHeader)
            log(QStringLiteral("no_wav_header"), {});
    }
    if (!m_inHeader)
        return 0;
    // Takes no more than the header still lacks. With packets of 30 and 100 bytes, the first gives
    // 30 and the second 14, which leaves 86 bytes of PCM.
    const int taken = qMin(data.size(), WavHeaderSize - m_header.size());
    m_header += data.left(taken);
    if (m_header.size() == WavHeaderSize) {
        m_inHeader = false;
        log(QStringLiteral("wav_header"), HeaderFields(m_header));
    }
    return taken;
}

void RecognizerSession::onEnd(const QByteArray &data, bool binary)
{
    // Logged before m_ended changes, so "repeated" is false for the first end message and true for
    // later ones.
    log(QStringLiteral("end"), {{QStringLiteral("binary"), binary},
                                {QStringLiteral("message"), QString::fromUtf8(data)},
                                {QStringLiteral("pcm_total"), m_pcmBytes},
                                {QStringLiteral("repeated"), m_ended}});
    if (m_ended || !m_script)
        return;
    // Set before the last results go out, so a repeated end message cannot finish the script
    // twice. The close follows the results, so the client gets them first.
    m_ended = true;
    sendResults(m_script->finish());
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void RecognizerSession::sendResults(const QList<ScriptedResult> &results)
{
    // Each result is sent before it is logged, in the order the script gave them.
    for (const ScriptedResult &result : results) {
        sendResult(result);
        log(QStringLiteral("result"), {{QStringLiteral("text"), result.text()},
                                       {QStringLiteral("final"), result.final},
                                       {QStringLiteral("sentence"), result.sentence},
                                       {QStringLiteral("bg"), result.startMs},
                                       {QStringLiteral("ed"), result.endMs}});
    }
}

void RecognizerSession::onDisconnected()
{
    log(QStringLiteral("closed"), {{QStringLiteral("pcm_total"), m_pcmBytes},
                                   {QStringLiteral("packets"), m_packets},
                                   {QStringLiteral("ended"), m_ended},
                                   {QStringLiteral("close_code"), int(m_socket->closeCode())}});
    m_audioFile.close();
    // Deferred because the socket that is emitting this signal is a child and would be deleted
    // along with the session.
    deleteLater();
}
