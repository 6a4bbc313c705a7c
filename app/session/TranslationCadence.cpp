/*
 * Turns recognizer results into translation requests by comparing end times and holding text back.
 * The result handlers and the watchdog share the held text, its end time and the end time the next
 * interval counts from, and each returns a Step for the caller to carry out. Without a Reset
 * between sessions, old text and times would carry over.
 */
#include "TranslationCadence.h"

#include "StripLeadingPunctuation.h"

namespace ZRASR {

bool TranslationCadence::IsDue(const QString &result, int endTimeStamp, int lastTranslatedEnd)
{
    if (endTimeStamp < 0)
        return true;
    // With a last end of 2000, a result of 5 characters is due from 3001 and one of 6 from 2501.
    const qint64 interval = result.size() <= kShortTextLength ? kShortTextInterval : kLongTextInterval;
    // 64-bit, since a negative end time of an earlier live line may lie
    // behind lastTranslatedEnd.
    return qint64(endTimeStamp) - qint64(lastTranslatedEnd) > interval;
}

TranslationCadence::Step TranslationCadence::OnIatResult(const QString &iat, int endTimeStamp, bool newSentence)
{
    Step step;
    // A new sentence's first result closes the previous one: its held text
    // is the finished sentence and is what the source line shows now.
    const QString text = newSentence ? m_heldText : iat;
    step.sourceLine = text;

    if (!text.isEmpty() && (newSentence || IsDue(iat, endTimeStamp, m_lastTranslatedEnd))) {
        step.text = text;
        if (newSentence) {
            step.request = Request::Sentence;
            m_heldText = iat;
            m_heldEnd = endTimeStamp;
            m_lastTranslatedEnd = endTimeStamp;
        } else {
            step.request = Request::LiveLine;
            m_heldText.clear();
            m_lastTranslatedEnd = endTimeStamp;
        }
    } else if (endTimeStamp > m_heldEnd) {
        m_heldText = iat;
        m_heldEnd = endTimeStamp;
    }
    return step;
}

TranslationCadence::Step TranslationCadence::OnPqResult(const QString &result, int endTimeStamp, bool complete)
{
    Step step;
    step.sourceLine = result;

    if (complete) {
        const bool wasEmpty = m_heldText.isEmpty();
        m_heldText += result;
        // Only the start of the collected text is stripped; marks between joined sentences stay.
        if (wasEmpty)
            StripLeadingPunctuation(m_heldText);
        return step;
    }

    if ((IsDue(result, endTimeStamp, m_lastTranslatedEnd) && !result.isEmpty()) || m_heldText.isEmpty()) {
        if (!m_heldText.isEmpty()) {
            // The partial result only triggers this request. Its own text is not sent, and the
            // last translated end stays, so the next partial can still be due.
            step.request = Request::Sentence;
            step.text = m_heldText;
            m_heldText.clear();
        } else {
            step.request = Request::LiveLine;
            step.text = result;
            m_lastTranslatedEnd = endTimeStamp;
        }
    }
    m_heldEnd = endTimeStamp;
    return step;
}

TranslationCadence::Step TranslationCadence::OnWatchdog()
{
    Step step;
    if (m_heldText.isEmpty())
        return step;
    step.request = Request::Sentence;
    step.text = m_heldText;
    // The next interval counts from the end of the text sent here.
    m_lastTranslatedEnd = m_heldEnd;
    m_heldText.clear();
    return step;
}

void TranslationCadence::Reset()
{
    m_heldText.clear();
    m_heldEnd = 0;
    m_lastTranslatedEnd = 0;
}

} // namespace ZRASR
