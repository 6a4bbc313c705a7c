/*
 * Sets up an empty row widget that receives mouse moves even with no button held.
 */
#include "QZrHBoxLayout.h"

#include <QBoxLayout>

QZrHBoxLayout::QZrHBoxLayout(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
}
