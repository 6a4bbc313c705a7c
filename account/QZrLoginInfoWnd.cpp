#include "QZrLoginInfoWnd.h"

#include <QBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>

namespace ZRUI {

namespace {

constexpr QSize kListSize(110, 75);
const char kContactUs[] = "联系我们";
const char kLogout[] = "注销";
const char kListStyle[] =
    "QListWidget{border:0px solid gray;padding:0px 0px 0px 0px;}"
    "QListWidget{font:normal;font-size:14px;}"
    "QListWidget{outline:0px;}"
    "QListWidget::Item{background:white;padding-left:8px;}"
    "QListWidget::Item:hover{background:white;padding-left:8px;}";

} // namespace

QZrLoginInfoWnd::QZrLoginInfoWnd(QWidget *parent)
    : QZrMainWindow(parent, false, false)
{
    SetContentSize(kListSize);
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    SetCentralWidget(BuildList());
}

QZrLoginInfoWnd::~QZrLoginInfoWnd() = default;

QWidget *QZrLoginInfoWnd::BuildList()
{
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);

    auto *list = new QListWidget(content);
    list->setFixedSize(kListSize);
    list->addItem(QString::fromUtf8(kContactUs));
    list->addItem(QString::fromUtf8(kLogout));
    list->setStyleSheet(QString::fromUtf8(kListStyle));
    connect(list, &QListWidget::itemClicked, this, &QZrLoginInfoWnd::OnClickItem);
    column->addWidget(list);
    return content;
}

void QZrLoginInfoWnd::OnClickItem(QListWidgetItem *item)
{
    if (!item)
        return;
    if (item->listWidget())
        item->setSelected(false);
    const QString text = item->text();
    hide();
    // Out of the list's own click handler, so the owner may do anything
    // with the pop-up in its slot.
    QTimer::singleShot(0, this, [this, text] { emit loginWndClicked(text); });
}

// A press outside the pop-up closes it and is not delivered again to the
// widget under the pointer, so a press on the avatar does not reopen it.
void QZrLoginInfoWnd::mousePressEvent(QMouseEvent *event)
{
    setAttribute(Qt::WA_NoMouseReplay);
    QZrMainWindow::mousePressEvent(event);
}

} // namespace ZRUI
