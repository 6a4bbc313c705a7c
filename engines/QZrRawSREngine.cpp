/*
 * Talks to a recognition server that takes its settings as a message rather than in the URL. Once
 * the socket is up, OnConnect() starts listening, sends the language and announces the session.
 * Each text message then goes through ParseResult(), which unpacks the sentence list and emits one
 * recognized() per usable sentence, comparing voice-segment ids to tell a new sentence from an
 * update. Messages that don't fit the expected shape are dropped without an error.
 */
#include "QZrRawSREngine.h"

#include "AppSettings.h"
#include "BoundedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ZRASR {

namespace {

// Voice-segment id of the last sentence emitted, for the whole process.
int g_lastVadId = 0;

} // namespace

QZrRawSREngine::QZrRawSREngine(QObject *parent)
    : QSREngineBase(parent)
{
}

QString QZrRawSREngine::GetUrl()
{
    return AppSettings::String(QStringLiteral("engines/raw_endpoint"));
}

void QZrRawSREngine::OnConnect()
{
    ConnectTextMessages();
    emit error(QStringLiteral("Raw Server Connect success: ") + Socket().requestUrl().toString(), EL_Info);
    const QJsonObject language{{QStringLiteral("lang"), Language()}};
    Socket().sendTextMessage(QString::fromUtf8(QJsonDocument(language).toJson(QJsonDocument::Compact)));
    // Comes last, so that audio sent by a listener follows the language message on the socket.
    emit sessionStarted();
}

void QZrRawSREngine::ParseResult(const QString &message)
{
    const std::optional<QJsonObject> parsed = BoundedJson::ParseObject(message.toUtf8());
    if (!parsed)
        return;
    const QJsonObject &root = *parsed;
    if (root.value(QLatin1String("status")).toString() != QLatin1String("success"))
        return;
    const QJsonValue result = root.value(QLatin1String("result"));
    if (!result.isString())
        return;
    // The sentences are JSON inside a JSON string: the same bounds apply.
    const std::optional<QJsonDocument> sentences = BoundedJson::Parse(result.toString().toUtf8());
    if (!sentences || !sentences->isArray())
        return;

    const QJsonArray items = sentences->array();
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            continue;
        const QJsonObject sentence = item.toObject();
        const QJsonValue textValue = sentence.value(QLatin1String("sentence"));
        if (!textValue.isString())
            continue;
        const int vadId = sentence.value(QLatin1String("vad_id")).toInt();
        const QJsonArray ends = sentence.value(QLatin1String("word_timestamps_eds")).toArray();
        // Both times come from this list, so a sentence without word end times is skipped and
        // leaves the last id unchanged.
        if (ends.isEmpty())
            continue;

        // With last id 4, a sentence with id 5 and ends [300, 620] is emitted as 300, 300, true.
        // The next one with id 5 and ends [300, 620, 900] is emitted as 300, 900, false.
        const bool newSentence = vadId != g_lastVadId;
        const int start = ends.first().toInt();
        const int end = newSentence ? start : ends.last().toInt();
        emit recognized(textValue.toString(), start, end, newSentence);
        g_lastVadId = vadId;
    }
}

bool QZrRawSREngine::SendEnd()
{
    Socket().sendTextMessage(QStringLiteral("VOSKER_ASR_EOS"));
    return true;
}

void QZrRawSREngine::SetLanguage(const QString &code)
{
    // Only this one code is rewritten; others reach the server unchanged.
    SetServiceLanguage(code == QLatin1String("zh-CHS") ? QStringLiteral("zh") : code);
}

} // namespace ZRASR
