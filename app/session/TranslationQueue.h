#pragma once

#include "PendingTranslation.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace ZRASR {

// Finished sentences waiting for their translations. Replies arrive in any
// order; sentences leave the queue strictly in request order, each as soon
// as it and every sentence before it has its reply. A reply that matches no
// queued sentence belongs to the live line.
class TranslationQueue
{
public:
    struct Outcome
    {
        bool queued = false;               // the reply answered a queued sentence
        QList<PendingTranslation> commits; // sentences to commit now, in request order
        QString liveText;                  // the live line, for a reply that was not queued
    };

    void Append(quint64 seq, const QString &sourceText);

    // A failed request answers with an empty text: a queued sentence then
    // leaves with an empty translation (never another sentence's), while
    // the live line keeps showing the last translation received.
    Outcome OnReply(quint64 seq, const QString &translation);

    void Clear();
    int Size() const { return m_pending.size(); }
    bool IsEmpty() const { return m_pending.isEmpty(); }
    const QString &LastTranslation() const { return m_lastTranslation; }

private:
    QList<PendingTranslation> m_pending;
    QString m_lastTranslation;
};

} // namespace ZRASR
