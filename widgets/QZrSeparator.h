#pragma once

#include <QWidget>

namespace ZRUI {

// A line filled with the palette's text colour; its size is the caller's.
class QZrSeparator : public QWidget
{
    Q_OBJECT

public:
    explicit QZrSeparator(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ZRUI
