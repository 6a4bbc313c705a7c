#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One result the fake recognizers send: the words of a sentence so far.
struct ScriptedResult
{
    int sentence = 0;       // index of the sentence within the session
    QStringList pieces;     // the "w" values; joined they give the text
    bool final = false;
    int startMs = 0;
    int endMs = 0;

    QString text() const { return pieces.join(QString()); }
};

// What the fake recognizers "hear": a fixed list of sentences, one word
// more for every second of audio. The second in which a sentence's last
// word appears yields its partial result and then its final result; the
// next second begins the next sentence. The list starts over when it ends.
class SpeechScript
{
public:
    // Chinese sentences for a language code starting with "zh", else English.
    explicit SpeechScript(const QString &language);

    static QStringList sentences(const QString &language);

    // Results for one more second of audio.
    QList<ScriptedResult> advance();
    // Results at the end of the audio: the final of an unfinished sentence.
    QList<ScriptedResult> finish();

private:
    ScriptedResult current(bool final) const;

    QList<QStringList> m_words;
    bool m_spaced = true;
    int m_sentence = 0;      // index into the list, counted on past its end
    int m_wordCount = 0;     // words of the current sentence heard so far
    int m_startSecond = 0;
    int m_second = 0;
};
