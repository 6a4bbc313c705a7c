#include "QToastWindow.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTimer>

namespace ZRASR {

QToastWindow::QToastWindow(QWidget *parent)
    : QWidget(parent)
{
}

void QToastWindow::ShowToast(QWidget *parent, const QString &text, int msec)
{
    // Owned by parent when there is one; otherwise by itself until OnTimeout.
    auto *toast = new QToastWindow(parent);
    toast->Setup(text, msec);
    if (parent) {
        toast->move(parent->x() + (parent->width() - toast->width()) / 2,
                    parent->y() + (parent->height() - toast->height()) / 2);
    }
    toast->show();
}

void QToastWindow::Setup(const QString &text, int msec)
{
    setWindowFlags(Qt::Tool | Qt::SubWindow | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);

    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::black));
    setPalette(pal);
    setAutoFillBackground(true);

    auto *layout = new QHBoxLayout(this);
    auto *label = new QLabel(text, this);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(13);
    label->setFont(font);
    QPalette labelPal = label->palette();
    labelPal.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::white));
    label->setPalette(labelPal);
    layout->addWidget(label);

    adjustSize();

    // Bound to the toast: dropped if the toast goes first with its parent.
    QTimer::singleShot(msec, this, &QToastWindow::OnTimeout);
}

void QToastWindow::OnTimeout()
{
    hide();
    // Not deleted here: this slot runs inside the toast's own timer event.
    deleteLater();
}

} // namespace ZRASR
