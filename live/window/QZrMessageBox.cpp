/*
 * Puts a question with two buttons in a window of its own and reports the choice by signal. The
 * constructor stores the texts before it calls BuildContent, which reads them for the labels and
 * buttons. Both buttons hide the window and then emit MBcancle or MBok, while the close icon emits
 * nothing. Hiding does not delete the box, so its owner can show it again.
 */
#include "QZrMessageBox.h"

#include "ButtonColorTable.h"
#include "PaletteUtils.h"
#include "QZrIconButton.h"
#include "QZrPushButton.h"
#include "QZrSeparator.h"

#include <QBoxLayout>
#include <QLabel>

namespace ZRUI {

namespace {

constexpr QSize kContentSize(360, 174);

// Filled by position in BuildContent, so changing the order of the fields would silently swap the
// colours there.
struct ButtonFills
{
    QColor normal, hover, pressed, disabled;
};

QZrPushButton* MakeButton(QWidget* parent, const QString& text, const ButtonFills& fills)
{
    auto* button = new QZrPushButton(parent);
    // A copy of the button's own table: entries not set below keep their values, and nothing shows
    // until SetColors hands it back.
    ButtonColorTable colors = button->Colors();
    const QColor white(255, 255, 255);
    const std::pair<int, QColor> rows[] = {{ButtonColorTable::Normal, fills.normal},
        {ButtonColorTable::Hover, fills.hover}, {ButtonColorTable::Pressed, fills.pressed},
        {ButtonColorTable::Disabled, fills.disabled}};
    for (const auto& row : rows) {
        colors.SetColor(row.first, ButtonColorTable::Border, white);
        colors.SetColor(row.first, ButtonColorTable::Fill, row.second);
        colors.SetColor(row.first, ButtonColorTable::Text, white);
    }
    button->SetColors(colors);
    button->SetText(text);
    // Wide enough for the text at 15 pixels a character plus a little air.
    button->setFixedSize(15 * text.size() + 10, 30);
    return button;
}

QFont BoxFont(int pixels, int weight)
{
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

QZrMessageBox::QZrMessageBox(QWidget* parent, QString title, QString text, QString cancelText, QString okText)
    : QZrMainWindow(parent, false, true)
    , m_title(std::move(title))
    , m_text(std::move(text))
    , m_cancelText(std::move(cancelText))
    , m_okText(std::move(okText))
{
    SetContentSize(kContentSize);
    SetCentralWidget(BuildContent());
    setWindowFlags(windowFlags() | Qt::Tool | Qt::SubWindow);
}

QZrMessageBox::~QZrMessageBox() = default;

QWidget* QZrMessageBox::BuildContent()
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addSpacing(8);

    auto* titleRow = new QHBoxLayout;
    titleRow->setAlignment(Qt::AlignTop);
    titleRow->addSpacing(10);
    auto* title = new QLabel(m_title, content);
    title->setFont(BoxFont(14, QFont::Bold));
    title->setMargin(0);
    titleRow->addWidget(title);
    titleRow->addStretch();
    m_closeButton = new QZrIconButton(content);
    m_closeButton->setFixedSize(12, 12);
    m_closeButton->setScaledContents(true);
    const QPixmap closeNormal(QStringLiteral(":/icons/close.svg"));
    const QPixmap closeHover(QStringLiteral(":/icons/close-hover.svg"));
    m_closeButton->SetIcons(closeNormal, closeHover, closeHover, closeNormal);
    connect(m_closeButton, &QZrIconButton::clicked, this, &QZrMessageBox::OnClickClose);
    titleRow->addWidget(m_closeButton);
    titleRow->addSpacing(10);
    column->addLayout(titleRow);
    column->addSpacing(4);

    auto* separator = new QZrSeparator(content);
    separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    separator->setFixedHeight(1);
    // The last number is the opacity, 26 of 255, which leaves the line at about a tenth of full
    // strength.
    SetWindowTextColor(separator, QColor(46, 48, 51, 26));
    column->addWidget(separator);
    column->addStretch();

    auto* textRow = new QHBoxLayout;
    textRow->addSpacing(10);
    auto* text = new QLabel(m_text, content);
    // The content has a fixed size, so long lines must fold; line breaks within the text are kept
    // too.
    text->setWordWrap(true);
    text->setFont(BoxFont(13, QFont::Normal));
    textRow->addWidget(text);
    column->addLayout(textRow);
    column->addStretch();

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    // For both buttons the disabled fill equals the normal one, so disabling either would not
    // change its colour.
    QZrPushButton* cancel = MakeButton(content, m_cancelText,
        {QColor(37, 137, 52), QColor(25, 97, 37), QColor(21, 79, 30), QColor(37, 137, 52)});
    connect(cancel, &QZrPushButton::clicked, this, &QZrMessageBox::OnClickCancle);
    buttonRow->addWidget(cancel);
    buttonRow->addSpacing(20);
    QZrPushButton* ok = MakeButton(content, m_okText,
        {QColor(255, 103, 111), QColor(240, 47, 60), QColor(121, 167, 255), QColor(255, 103, 111)});
    connect(ok, &QZrPushButton::clicked, this, &QZrMessageBox::OnClickOk);
    buttonRow->addWidget(ok);
    buttonRow->addSpacing(20);
    column->addLayout(buttonRow);
    column->addStretch();
    return content;
}

void QZrMessageBox::OnClickCancle()
{
    // Hidden before the signal, so a connected slot may show the box again without this hide
    // undoing it.
    hide();
    emit MBcancle();
}

void QZrMessageBox::OnClickOk()
{
    hide();
    emit MBok();
}

// Emits neither signal, so the owner is not told. For the main window this equals giving up, as
// its OnGiveUpEnd does nothing.
void QZrMessageBox::OnClickClose()
{
    hide();
}

} // namespace ZRUI
