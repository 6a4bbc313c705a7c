#pragma once

#include <QString>
#include <QtGlobal>

namespace ZRASR {

// A finished sentence sent for translation and waiting to be committed to
// the subtitle windows in request order.
struct PendingTranslation
{
    bool done = false;   // its reply has arrived
    QString translation; // the text to commit; empty when the request failed
    QString sourceText;  // the text that was sent
    quint64 seq = 0;     // the translation request's number
};

} // namespace ZRASR
