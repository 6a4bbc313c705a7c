/*
 * Turns seconds of audio into scripted results. advance() counts one second and one word,
 * current() makes a result from the counters, and finish() closes a sentence that was cut short.
 */
#include "SpeechScript.h"

namespace {

bool IsChinese(const QString &language)
{
    return language.startsWith(QLatin1String("zh"));
}

} // namespace

SpeechScript::SpeechScript(const QString &language)
    : m_spaced(!IsChinese(language))
{
    const QStringList lines = sentences(language);
    for (const QString &line : lines)
        m_words.append(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// Words are separated by single spaces; Chinese text is sent without them.
QStringList SpeechScript::sentences(const QString &language)
{
    if (IsChinese(language))
        return {
            QStringLiteral("大家 早上 好"),
            QStringLiteral("欢迎 使用 本地 模拟 服务"),
            QStringLiteral("每 一 秒 语音 多 一个 词"),
            QStringLiteral("谢谢 大家"),
        };
    return {
        QStringLiteral("Good morning everyone"),
        QStringLiteral("welcome to the local fake services"),
        QStringLiteral("every second of speech adds a word"),
        QStringLiteral("thank you for listening"),
    };
}

ScriptedResult SpeechScript::current(bool final) const
{
    const QStringList &words = m_words.at(m_sentence % m_words.size());
    ScriptedResult result;
    result.sentence = m_sentence;
    result.final = final;
    result.startMs = m_startSecond * 1000;
    result.endMs = m_second * 1000;
    // From the second word on, spaced languages carry the space inside the piece, so text() can
    // join without a separator.
    for (int i = 0; i < m_wordCount; ++i)
        result.pieces.append(m_spaced && i > 0 ? QLatin1Char(' ') + words.at(i) : words.at(i));
    return result;
}

// For "Good morning everyone", seconds 1 and 2 give one partial each. Second 3 gives a partial and
// a final, both from 0 to 3000 ms, and the next sentence starts at 3000.
QList<ScriptedResult> SpeechScript::advance()
{
    ++m_second;
    ++m_wordCount;
    QList<ScriptedResult> results{current(false)};
    if (m_wordCount == m_words.at(m_sentence % m_words.size()).size()) {
        results.append(current(true));
        ++m_sentence;
        m_wordCount = 0;
        m_startSecond = m_second;
    }
    return results;
}

QList<ScriptedResult> SpeechScript::finish()
{
    // Nothing is pending when the last sentence ended exactly on a second, or on a repeated call.
    if (m_wordCount == 0)
        return {};
    QList<ScriptedResult> results{current(true)};
    ++m_sentence;
    m_wordCount = 0;
    m_startSecond = m_second;
    return results;
}
