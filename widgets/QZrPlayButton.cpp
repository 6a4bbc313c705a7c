/*
 * Draws a checkable gradient button and keeps two child labels, icon and text, in step with it.
 * Hover and enabled state live in m_state, the checked flag in m_checked, and DrawnState merges
 * both into one row number for the colour table and the pixmap array. Handlers change the state
 * and ask for a repaint; paintEvent then draws the background and lets ApplyStateTo bring the
 * labels up to date.
 */
#include "QZrPlayButton.h"

#include "PaletteUtils.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace ZRUI {

QZrPlayButton::QZrPlayButton(QWidget *parent)
    : QWidget(parent)
{
    using T = ButtonColorTable;
    const QColor white(255, 255, 255);
    const QColor grey(145, 149, 153);
    const QColor light(238, 240, 242);
    const QColor rose(255, 103, 111);
    struct Row { int state; QColor border, top, bottom, text; };
    const Row rows[] = {
        { T::Normal, Qt::black, rose, QColor(240, 47, 60), white },
        { T::Hover, Qt::black, rose, rose, white },
        { T::Checked, Qt::black, QColor(121, 167, 255), QColor(62, 108, 255), white },
        { T::Disabled, grey, light, light, grey },
    };
    for (const Row &row : rows) {
        m_colors.SetColor(row.state, T::Border, row.border);
        m_colors.SetColor(row.state, T::GradientTop, row.top);
        m_colors.SetColor(row.state, T::GradientBottom, row.bottom);
        m_colors.SetColor(row.state, T::Text, row.text);
    }
    m_metrics.SetValue(ButtonMetrics::BorderWidth, 0);
    m_metrics.SetValue(ButtonMetrics::CornerRadius, 4);
    setAttribute(Qt::WA_MouseTracking);

    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setAlignment(Qt::AlignCenter);
    // This stretch and the equal one at the end keep icon and text centred vertically as the
    // button grows.
    m_layout->addStretch(1);

    auto *iconRow = new QHBoxLayout;
    iconRow->addStretch();
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(18, 23);
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_iconLabel->setScaledContents(true);
    iconRow->addWidget(m_iconLabel);
    iconRow->addStretch();
    m_layout->addLayout(iconRow);

    m_spacer = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout->addSpacerItem(m_spacer);

    m_textLabel = new QLabel(this);
    m_layout->addWidget(m_textLabel, 0, Qt::AlignHCenter);
    m_layout->addStretch(1);

    // Needs both labels and the filled colour table, hence last.
    ApplyStateTo(DrawnState());
}

void QZrPlayButton::SetIcons(const QPixmap &normal, const QPixmap &hover, const QPixmap &checked,
                             const QPixmap &disabled)
{
    // The order must match the state numbers, because ApplyStateTo indexes the array with them.
    m_pixmaps = { normal, hover, checked, disabled };
    ApplyStateTo(DrawnState());
    update();
}

void QZrPlayButton::SetIconSpacing(int value)
{
    m_spacer->changeSize(value, value, QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A layout caches its items' sizes, so it has to be told that the spacer changed.
    m_layout->invalidate();
}

void QZrPlayButton::SetText(const QString &text)
{
    m_textLabel->setText(text);
}

void QZrPlayButton::SetFont(const QFont &font)
{
    m_textLabel->setFont(font);
}

// Changes the flag without emitting clicked, so a slot may call it without setting off another
// click.
void QZrPlayButton::SetChecked(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    update();
}

void QZrPlayButton::enterEvent(QEvent *event)
{
    if (m_state.Enter(isEnabled()))
        update();
    QWidget::enterEvent(event);
}

void QZrPlayButton::leaveEvent(QEvent *event)
{
    if (m_state.Leave(isEnabled()))
        update();
    QWidget::leaveEvent(event);
}

void QZrPlayButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        const bool enabled = isEnabled();
        // The result is not needed: the border width changes as well, so a repaint is due either
        // way.
        m_state.EnabledChanged(enabled);
        m_metrics.SetValue(ButtonMetrics::BorderWidth, enabled ? 0 : 1);
        update();
    }
    QWidget::changeEvent(event);
}

void QZrPlayButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isEnabled()) {
        // Flipped before the signal, so a slot that reads IsChecked sees the new value.
        m_checked = !m_checked;
        update();
        emit clicked();
        return;
    }
    // The base handler ignores the press, which lets it travel on to the parent.
    QWidget::mousePressEvent(event);
}

// Disabled outranks checked, and checked outranks hover: a checked button under the pointer yields
// Checked, but Disabled once it is switched off.
int QZrPlayButton::DrawnState() const
{
    if (m_state.Value() == ButtonColorTable::Disabled)
        return ButtonColorTable::Disabled;
    if (m_checked)
        return ButtonColorTable::Checked;
    return m_state.Value();
}

void QZrPlayButton::ApplyStateTo(int drawnState)
{
    // Only touch the children when something changes: each change repaints
    // them, and with them the part of this button beneath.
    const QPixmap &pixmap = m_pixmaps[drawnState];
    if (m_iconLabel->pixmap(Qt::ReturnByValue).cacheKey() != pixmap.cacheKey())
        m_iconLabel->setPixmap(pixmap);
    SetWindowTextColor(m_textLabel, m_colors.Color(drawnState, ButtonColorTable::Text));
}

void QZrPlayButton::paintEvent(QPaintEvent *)
{
    const int s = DrawnState();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF area(rect());
    QLinearGradient gradient(QPointF(area.center().x(), area.top()),
                             QPointF(area.center().x(), area.bottom()));
    gradient.setColorAt(0, m_colors.Color(s, ButtonColorTable::GradientTop));
    // Under the pointer both stops take the top colour, so a checked button turns flat (121, 167,
    // 255) instead of fading to (62, 108, 255). The hover row has equal ends anyway.
    gradient.setColorAt(1, m_colors.Color(s, m_state.Value() == ButtonColorTable::Hover
                                                 ? ButtonColorTable::GradientTop
                                                 : ButtonColorTable::GradientBottom));
    painter.setBrush(gradient);

    const int border = m_metrics.Value(ButtonMetrics::BorderWidth).toInt();
    // A pen of width 0 would still draw a one-pixel line, so having no border takes NoPen.
    if (border <= 0)
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(QPen(m_colors.Color(s, ButtonColorTable::Border), border));

    const qreal radius = m_metrics.Value(ButtonMetrics::CornerRadius).toInt();
    painter.drawRoundedRect(area, radius, radius, Qt::AbsoluteSize);

    ApplyStateTo(s);
}

} // namespace ZRUI
