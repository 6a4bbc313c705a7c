/*
 * Puts translation replies back into request order: Append adds at the tail, OnReply marks the
 * matching entry as done and drains finished entries from the head.
 */
#include "TranslationQueue.h"

#include <algorithm>

namespace ZRASR {

void TranslationQueue::Append(quint64 seq, const QString &sourceText)
{
    PendingTranslation entry;
    entry.sourceText = sourceText;
    entry.seq = seq;
    m_pending.append(entry);
}

TranslationQueue::Outcome TranslationQueue::OnReply(quint64 seq, const QString &translation)
{
    Outcome outcome;
    if (!translation.isEmpty())
        m_lastTranslation = translation;

    const auto entry = std::find_if(m_pending.begin(), m_pending.end(),
                                    [seq](const PendingTranslation &p) { return p.seq == seq; });
    if (entry == m_pending.end()) {
        outcome.liveText = translation.isEmpty() ? m_lastTranslation : translation;
        return outcome;
    }

    outcome.queued = true;
    entry->translation = translation;
    entry->done = true;
    // With 4, 5 and 6 queued, replies to 5 and 6 release nothing; the reply to 4 then releases all
    // three.
    while (!m_pending.isEmpty() && m_pending.first().done)
        outcome.commits.append(m_pending.takeFirst());
    return outcome;
}

void TranslationQueue::Clear()
{
    m_pending.clear();
    m_lastTranslation.clear();
}

} // namespace ZRASR
