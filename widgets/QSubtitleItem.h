#pragma once

#include <QWidget>

namespace ZRUI {

class QZrLabel;

// One block of subtitle text with a gap of its own below it.
class QSubtitleItem : public QWidget
{
public:
    explicit QSubtitleItem(QWidget *parent = nullptr);

    void SetText(const QString &text);
    QString GetText() const;
    void SetFont(const QFont &font);
    QFont GetFont() const;
    void SetTextColor(const QColor &color);
    // The gap below the text becomes value pixels high.
    void SetLineSpacing(int value);

private:
    QZrLabel *m_label = nullptr;
};

} // namespace ZRUI
