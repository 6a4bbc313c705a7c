#pragma once

#include <QFont>
#include <QString>

class QWidget;

class QHBoxLayout;
class QVBoxLayout;

namespace ZRUI {
class QZrIconButton;
class QZrMainWindow;
class QZrPlayButton;
class QZrTabWidget;
} // namespace ZRUI

namespace ZRASR {

// The look both programs' main windows share.

// "微软雅黑" at a pixel size.
QFont PanelFont(int pixels, int weight = QFont::Normal);

// A main window's frame: its title, 800×600 content inside the shadow
// margin, white, and the application icon for every window of the program.
void SetUpMainFrame(ZRUI::QZrMainWindow *window, const QString &title);

// The title bar's row (55 pixels high, the full width) with the logo at its
// left and a stretch after it; the caller adds its buttons to the row.
QWidget *CreateTitleBarWithLogo(QWidget *parent, QHBoxLayout **row);

// A solid white Window brush in every colour group.
void PaintWindowWhite(QWidget *widget);

// A 20×20 title-bar icon: one picture at rest, another while hovered or
// pressed.
ZRUI::QZrIconButton *CreateTitleIcon(QWidget *parent, const QString &rest, const QString &hover,
                                     const QString &toolTip);

// The title bar's minimize and close icons at the end of row, each after 10
// pixels (object names "minimizeButton" and "closeButton"); the caller
// connects them.
struct WindowButtons
{
    ZRUI::QZrIconButton *minimize = nullptr;
    ZRUI::QZrIconButton *close = nullptr;
};
WindowButtons AddWindowButtons(QWidget *bar, QHBoxLayout *row);

// The central panel's layout: one column between 20-pixel margins, without
// spacing; returns the column.
QVBoxLayout *CreatePanelColumn(QWidget *panel);

// The 146×83 start/stop toggle: start icon at rest and hovered, stop icon
// while checked, the disabled icon, icon spacing 10, its text in the panel
// font at 13 pixels.
ZRUI::QZrPlayButton *CreateStartButton(QWidget *parent, const QString &text);

// The settings tabs under the panel: fixed height, a 32-pixel bar in the
// bold 12-point panel font, dark text turning red when hovered or chosen,
// a faint baseline under a 3-pixel red underline, all on white.
void StyleSettingsTabs(ZRUI::QZrTabWidget *tabs, int height);

} // namespace ZRASR
