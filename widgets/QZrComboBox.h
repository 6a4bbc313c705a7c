#pragma once

#include <QComboBox>

namespace ZRUI {

// A combo box whose list pops up without a frame or drop shadow, so a style
// sheet can draw it completely.
class QZrComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit QZrComboBox(QWidget *parent = nullptr);
};

} // namespace ZRUI
