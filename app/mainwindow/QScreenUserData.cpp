/*
 * Holds the data behind one screen row and deletes its subtitle window together with the owner.
 */
#include "QScreenUserData.h"

#include "QSubTitleWindow.h"

namespace ZRASR {

QScreenUserData::QScreenUserData(QScreen *screen, QSubTitleWindow *subtitleWindow,
                                 ZRUI::QScreenShotWidget *thumbnail, QObject *owner)
    : QObject(owner)
    , screen(screen)
    , subtitleWindow(subtitleWindow)
    , thumbnail(thumbnail)
{
}

QScreenUserData::~QScreenUserData()
{
    delete subtitleWindow;
}

QScreenUserData *QScreenUserData::Of(const QObject *owner)
{
    // A record attached to a nested child is not found, only one attached to the owner itself.
    return owner ? owner->findChild<QScreenUserData *>(QString(), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

} // namespace ZRASR
