/*
 * Paints a rounded button from a colour table and a metrics table, with the text in a child label.
 * m_state turns pointer, press and enabled events into a state number, and its results decide
 * whether to repaint; paintEvent uses that number to pick fill, border and text colour. Because
 * paintEvent also recolours the label, a state change needs no more than update().
 */
#include "QZrPushButton.h"

#include "PaletteUtils.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace ZRUI {

QZrPushButton::QZrPushButton(QWidget *parent)
    : QWidget(parent)
{
    using T = ButtonColorTable;
    const QColor strongBorder(145, 149, 153, 255);
    const QColor text(46, 48, 51, 255);
    const QColor hoverFill(46, 48, 51, 31);
    struct Row { int state; QColor border, fill, text; };
    // Hover and Pressed share their values, so by default a press changes nothing on screen; a
    // table given to SetColors can tell them apart. The low alphas let the background show
    // through: 31 of 255 is about 12 percent.
    const Row rows[] = {
        { T::Normal, QColor(145, 149, 153, 128), QColor(46, 48, 51, 12), text },
        { T::Hover, strongBorder, hoverFill, text },
        { T::Pressed, strongBorder, hoverFill, text },
        { T::Disabled, QColor(145, 149, 153, 51), QColor(238, 240, 242, 255), QColor(145, 149, 153, 255) },
    };
    for (const Row &row : rows) {
        m_colors.SetColor(row.state, T::Border, row.border);
        m_colors.SetColor(row.state, T::Fill, row.fill);
        m_colors.SetColor(row.state, T::Text, row.text);
    }
    m_metrics.SetValue(ButtonMetrics::BorderWidth, 1);
    m_metrics.SetValue(ButtonMetrics::CornerRadius, 4);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_textLabel = new QLabel(this);
    layout->addWidget(m_textLabel, 0, Qt::AlignCenter);
    SetWindowTextColor(m_textLabel, m_colors.Color(m_state.Value(), T::Text));
}

// Takes effect at the next paint event, which reads the table afresh for the label too.
void QZrPushButton::SetColors(const ButtonColorTable &colors)
{
    m_colors = colors;
}

void QZrPushButton::SetText(const QString &text)
{
    m_textLabel->setText(text);
}

void QZrPushButton::SetFont(const QFont &font)
{
    m_textLabel->setFont(font);
}

void QZrPushButton::enterEvent(QEvent *event)
{
    if (m_state.Enter(isEnabled()))
        update();
    QWidget::enterEvent(event);
}

void QZrPushButton::leaveEvent(QEvent *event)
{
    if (m_state.Leave(isEnabled()))
        update();
    QWidget::leaveEvent(event);
}

void QZrPushButton::changeEvent(QEvent *event)
{
    // The && keeps m_state out of other change events, such as a new font or palette.
    if (event->type() == QEvent::EnabledChange && m_state.EnabledChanged(isEnabled()))
        update();
    QWidget::changeEvent(event);
}

void QZrPushButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_state.Press(isEnabled())) {
        emit clicked();
        update();
        return;
    }
    // Other buttons, and presses that m_state turns down, stop here instead of reaching the
    // parent.
    event->accept();
}

void QZrPushButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_colors.Color(m_state.Value(), ButtonColorTable::Fill));
    // A width of 0 is Qt's one-pixel cosmetic pen.
    painter.setPen(QPen(m_colors.Color(m_state.Value(), ButtonColorTable::Border),
                        m_metrics.Value(ButtonMetrics::BorderWidth).toInt()));
    const qreal radius = m_metrics.Value(ButtonMetrics::CornerRadius).toInt();
    painter.drawRoundedRect(QRectF(rect()), radius, radius, Qt::AbsoluteSize);

    SetWindowTextColor(m_textLabel, m_colors.Color(m_state.Value(), ButtonColorTable::Text));
}

} // namespace ZRUI
