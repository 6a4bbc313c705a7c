#pragma once

#include <QString>
#include <QtGlobal>

namespace ZRASR {

// A finished sentence sent for translation and waiting to be committed to
// the subtitle windows in request order.
struct PendingTranslation
{
    bool done = false;
    QString translation;
    QString sourceText;
    quint64 seq = 0;
};

} // namespace ZRASR
