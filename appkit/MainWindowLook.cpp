/*
 * Builds and styles the parts of a main window: frame, title bar, buttons, tabs and panel column.
 * These are free functions without shared mutable state; new widgets are handed to a Qt parent,
 * which then owns them, and the returned pointers are for further set-up. The title bar is made in
 * two steps: CreateTitleBarWithLogo hands out its row, and AddWindowButtons later appends to that
 * same row.
 */
#include "MainWindowLook.h"

#include "QZrHBoxLayout.h"
#include "QZrIconButton.h"
#include "QZrMainWindow.h"
#include "QZrPlayButton.h"
#include "QZrTabBar.h"
#include "QZrTabWidget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

namespace ZRASR {

namespace {

const QString kPanelFontFamily = QStringLiteral("微软雅黑");

} // namespace

QFont PanelFont(int pixels, int weight)
{
    QFont font(kPanelFontFamily);
    // A pixel size keeps the text in step with the fixed pixel sizes of the widgets around it,
    // whatever the screen's DPI.
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void SetUpMainFrame(ZRUI::QZrMainWindow *window, const QString &title)
{
    window->setWindowTitle(title);
    window->SetContentSize(QSize(800, 600));
    PaintWindowWhite(window);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.ico")));
}

QWidget *CreateTitleBarWithLogo(QWidget *parent, QHBoxLayout **row)
{
    // Despite its name this is a widget that carries a layout, which is why it can be returned as
    // a QWidget. The cast of that layout is unchecked and relies on it being a QHBoxLayout.
    auto *bar = new QZrHBoxLayout(parent);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setFixedHeight(55);
    *row = static_cast<QHBoxLayout *>(bar->layout());

    auto *logo = new QLabel(bar);
    logo->setPixmap(QPixmap(QStringLiteral(":/icons/logo-main.svg")));
    (*row)->addWidget(logo);
    (*row)->addStretch();
    return bar;
}

void PaintWindowWhite(QWidget *widget)
{
    // Changes a copy of the current palette, so the widget's other colour roles keep their values.
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::white));
    widget->setPalette(palette);
}

ZRUI::QZrIconButton *CreateTitleIcon(QWidget *parent, const QString &rest, const QString &hover,
                                     const QString &toolTip)
{
    auto *button = new ZRUI::QZrIconButton(parent);
    button->setFixedSize(20, 20);
    button->setScaledContents(true);
    const QPixmap restPicture(rest);
    const QPixmap hoverPicture(hover);
    // The hover picture fills both the hovered and the pressed slot; the last slot repeats the
    // rest picture.
    button->SetIcons(restPicture, hoverPicture, hoverPicture, restPicture);
    button->setToolTip(toolTip);
    return button;
}

ZRUI::QZrPlayButton *CreateStartButton(QWidget *parent, const QString &text)
{
    auto *button = new ZRUI::QZrPlayButton(parent);
    button->setObjectName(QStringLiteral("playButton"));
    button->setFixedSize(146, 83);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->SetIconSpacing(10);
    const QPixmap startIcon(QStringLiteral(":/icons/start-normal.svg"));
    // The slots are rest, hovered, checked and disabled, so hovering alone does not change the
    // picture.
    button->SetIcons(startIcon, startIcon, QPixmap(QStringLiteral(":/icons/stop-trans.svg")),
                     QPixmap(QStringLiteral(":/icons/start-disabled.svg")));
    button->SetText(text);
    button->SetFont(PanelFont(13));
    return button;
}

void StyleSettingsTabs(ZRUI::QZrTabWidget *tabs, int height)
{
    tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tabs->setFixedHeight(height);
    ZRUI::QZrTabBar *bar = tabs->GetTabBar();
    // This constructor takes points, unlike PanelFont(), so the size of the tab text follows the
    // screen's DPI.
    bar->setFont(QFont(kPanelFontFamily, 12, QFont::Bold));
    bar->setFixedHeight(32);
    bar->SetTextColors(QColor(46, 48, 51), QColor(219, 62, 63), QColor(219, 62, 63), QColor(46, 48, 51));
    // The baseline is the dark text colour at alpha 26 of 255, about 10 percent opaque.
    bar->SetLineColors(QColor(46, 48, 51, 26), QColor(219, 62, 63));
    bar->SetLineWidths(1.0f, 3.0f);
    PaintWindowWhite(tabs);
    PaintWindowWhite(bar);
}

// The icons go to the end of the row as it stands, so anything meant to appear left of them has to
// be added before this call.
WindowButtons AddWindowButtons(QWidget *bar, QHBoxLayout *row)
{
    WindowButtons buttons;
    row->addSpacing(10);
    buttons.minimize = CreateTitleIcon(bar, QStringLiteral(":/icons/minimize.svg"),
                                       QStringLiteral(":/icons/minimize-hover.svg"), QStringLiteral("最小化"));
    buttons.minimize->setObjectName(QStringLiteral("minimizeButton"));
    row->addWidget(buttons.minimize);

    row->addSpacing(10);
    buttons.close = CreateTitleIcon(bar, QStringLiteral(":/icons/close.svg"),
                                    QStringLiteral(":/icons/close-hover.svg"), QStringLiteral("关闭"));
    buttons.close->setObjectName(QStringLiteral("closeButton"));
    row->addWidget(buttons.close);
    return buttons;
}

QVBoxLayout *CreatePanelColumn(QWidget *panel)
{
    // Passing the panel installs this layout on it, so the panel must not have a layout yet.
    auto *outer = new QHBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *column = new QVBoxLayout;
    // Zero margins replace the style's defaults, which would otherwise add to the 20-pixel
    // spacers. An 800-pixel panel thus leaves a column of 800 - 20 - 20 = 760.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addSpacing(20);
    // Gives the parentless column to the outer layout, which owns it from here.
    outer->addLayout(column);
    outer->addSpacing(20);
    return column;
}

} // namespace ZRASR
