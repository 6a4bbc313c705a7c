#include "QZrRawSREngine.h"

#include "AppSettings.h"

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
    emit sessionStarted();
}

void QZrRawSREngine::ParseResult(const QString &message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject root = document.object();
    if (root.value(QLatin1String("status")).toString() != QLatin1String("success"))
        return;
    const QJsonValue result = root.value(QLatin1String("result"));
    if (!result.isString())
        return;
    const QJsonDocument sentences = QJsonDocument::fromJson(result.toString().toUtf8());
    if (!sentences.isArray())
        return;

    const QJsonArray items = sentences.array();
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            continue;
        const QJsonObject sentence = item.toObject();
        const QJsonValue textValue = sentence.value(QLatin1String("sentence"));
        if (!textValue.isString())
            continue;
        const int vadId = sentence.value(QLatin1String("vad_id")).toInt();
        const QJsonArray ends = sentence.value(QLatin1String("word_timestamps_eds")).toArray();
        if (ends.isEmpty())
            continue;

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
    SetServiceLanguage(code == QLatin1String("zh-CHS") ? QStringLiteral("zh") : code);
}

} // namespace ZRASR
