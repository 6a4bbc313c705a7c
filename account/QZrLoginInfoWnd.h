#pragma once

#include "QZrMainWindow.h"

#include <QString>

class QListWidgetItem;

namespace ZRUI {

// The little pop-up menu under the avatar of a signed-in user: "联系我们"
// and "注销". It reports the chosen item's text and hides itself; its owner
// shows it again as needed.
class QZrLoginInfoWnd : public QZrMainWindow
{
    Q_OBJECT

public:
    explicit QZrLoginInfoWnd(QWidget *parent = nullptr);
    ~QZrLoginInfoWnd() override;

signals:
    // Emitted from the event loop, after the pop-up has hidden itself.
    void loginWndClicked(const QString &qsItem);

public slots:
    void OnClickItem(QListWidgetItem *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QWidget *BuildList();
};

} // namespace ZRUI
