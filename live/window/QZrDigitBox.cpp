/*
 * Narrows a spin box to one digit or nothing: -1 stands for empty, textFromValue shows it as no
 * text, and validate and valueFromText accept empty text and turn it back into -1.
 */
#include "QZrDigitBox.h"

namespace ZRUI {

QZrDigitBox::QZrDigitBox(QWidget* parent)
    : QSpinBox(parent)
{
    setRange(-1, 9);
    setValue(-1);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setAlignment(Qt::AlignCenter);
    setFixedSize(30, 30);
}

void QZrDigitBox::Clear()
{
    // Rewrites the text even when the value already was -1 (a lone "-" typed).
    setValue(-1);
}

QString QZrDigitBox::textFromValue(int value) const
{
    return value < 0 ? QString() : QString::number(value);
}

int QZrDigitBox::valueFromText(const QString& text) const
{
    const QString digits = text.trimmed();
    return digits.isEmpty() ? -1 : digits.toInt();
}

QValidator::State QZrDigitBox::validate(QString& input, int& pos) const
{
    // QSpinBox itself would rate empty text as unfinished input.
    if (input.trimmed().isEmpty())
        return QValidator::Acceptable;
    return QSpinBox::validate(input, pos);
}

} // namespace ZRUI
