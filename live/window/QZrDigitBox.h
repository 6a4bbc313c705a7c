#pragma once

#include <QSpinBox>

namespace ZRUI {

// A one-digit box of the live-code window: 0 to 9, or -1 for empty, which
// it shows as empty text. Empty text typed or left in it reads as -1.
class QZrDigitBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit QZrDigitBox(QWidget* parent = nullptr);

    // -1 and empty text.
    void Clear();

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
};

} // namespace ZRUI
