/*
 * Gives the combo box its own list view, then sets the flags of the popup window holding it.
 */
#include "QZrComboBox.h"

#include <QListView>

namespace ZRUI {

QZrComboBox::QZrComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setView(new QListView(this));
    view()->window()->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint
                                     | Qt::NoDropShadowWindowHint);
}

} // namespace ZRUI
