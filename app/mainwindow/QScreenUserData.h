#pragma once

#include <QObject>

class QScreen;

namespace ZRUI {
class QScreenShotWidget;
}

namespace ZRASR {

class QSubTitleWindow;

// What stands behind one row of the screen page: the screen, its subtitle
// window and its thumbnail. The record is a child of the row's check box and
// dies with it; it owns the subtitle window, which has no parent.
class QScreenUserData : public QObject
{
    Q_OBJECT

public:
    QScreenUserData(QScreen *screen, QSubTitleWindow *subtitleWindow,
                    ZRUI::QScreenShotWidget *thumbnail, QObject *owner);
    ~QScreenUserData() override;

    // The record attached to owner, or null.
    static QScreenUserData *Of(const QObject *owner);

    QScreen *screen = nullptr;
    QSubTitleWindow *subtitleWindow = nullptr;
    ZRUI::QScreenShotWidget *thumbnail = nullptr;
    bool checked = false;
    bool viewed = false;
};

} // namespace ZRASR
