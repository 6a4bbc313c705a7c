#pragma once

#include <QWidget>

// A row container without margins or spacing; reach its QHBoxLayout through
// QWidget::layout().
class QZrHBoxLayout : public QWidget
{
    Q_OBJECT

public:
    explicit QZrHBoxLayout(QWidget *parent = nullptr);
};
