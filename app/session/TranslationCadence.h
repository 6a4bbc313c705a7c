#pragma once

#include <QString>

namespace ZRASR {

// Decides, result by result, which recognized text goes to the translation
// service and whether its translation is a finished sentence (queued and
// committed in order) or only the live line.
//
// English results (OnIatResult) carry a flag that marks the first result of a
// new sentence: the text held until then is the finished previous sentence.
// Results of the other sources (OnPqResult) carry a flag that marks a
// complete sentence: complete sentences collect and go out together with the
// next partial result that is due.
//
// A partial result is due when its end time is negative, or when it lies
// more than 500 ms past the end of the last live line (1000 ms while the
// result has at most 5 characters).
class TranslationCadence
{
public:
    enum class Request {
        None,     // nothing to translate
        LiveLine, // translate and show as the unfinished line
        Sentence, // translate, queue and commit in request order
    };

    struct Step
    {
        Request request = Request::None;
        QString text;       // the text to translate when a request is made
        QString sourceLine; // the source line to show for this result
    };

    static constexpr int kShortTextLength = 5;
    static constexpr int kShortTextInterval = 1000;
    static constexpr int kLongTextInterval = 500;

    static bool IsDue(const QString &result, int endTimeStamp, int lastTranslatedEnd);

    Step OnIatResult(const QString &iat, int endTimeStamp, bool newSentence);
    Step OnPqResult(const QString &result, int endTimeStamp, bool complete);

    // The watchdog: the held text, when there is one, goes out as a
    // finished sentence.
    Step OnWatchdog();

    void Reset();

    const QString &HeldText() const { return m_heldText; }
    int HeldEnd() const { return m_heldEnd; }
    int LastTranslatedEnd() const { return m_lastTranslatedEnd; }

private:
    QString m_heldText;
    int m_heldEnd = 0;
    int m_lastTranslatedEnd = 0;
};

} // namespace ZRASR
