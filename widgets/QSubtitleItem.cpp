/*
 * Stacks a word-wrapped label above a spacer that forms the gap below the text. The text, font and
 * colour calls pass straight to the label. The layout order is fixed: item 0 is the label and item
 * 1 the spacer, and SetLineSpacing depends on it.
 */
#include "QSubtitleItem.h"

#include "QZrLabel.h"

#include <QBoxLayout>

namespace ZRUI {

QSubtitleItem::QSubtitleItem(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_label = new QZrLabel(this);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(15);
    m_label->setFont(font);
    m_label->SetTextColor(Qt::white);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label->setWordWrap(true);

    layout->addWidget(m_label);
    layout->addSpacerItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Preferred));
}

void QSubtitleItem::SetText(const QString &text)
{
    m_label->setText(text);
}

QString QSubtitleItem::GetText() const
{
    return m_label->text();
}

void QSubtitleItem::SetFont(const QFont &font)
{
    m_label->setFont(font);
}

QFont QSubtitleItem::GetFont() const
{
    return m_label->font();
}

void QSubtitleItem::SetTextColor(const QColor &color)
{
    m_label->SetTextColor(color);
}

void QSubtitleItem::SetLineSpacing(int value)
{
    QLayout *box = layout();
    // takeAt hands over the item, so it must be deleted here; the new spacer is appended and
    // becomes item 1 again for the next call.
    delete box->takeAt(1);
    static_cast<QBoxLayout *>(box)->addSpacerItem(
        new QSpacerItem(value, value, QSizePolicy::Expanding, QSizePolicy::Preferred));
}

} // namespace ZRUI
