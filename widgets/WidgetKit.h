#pragma once

#include <QStringList>

namespace ZRUI {

// Readies the kit for a program or test: registers the compiled-in icons
// under ":/icons/" and maps the font family "微软雅黑", which Linux lacks, to
// installed fonts with Chinese glyphs. Call once, right after the
// QApplication is created; calling it again does no harm.
void InitWidgetKit();

// The families "微软雅黑" stands for, in order of preference.
QStringList CjkFontFamilies();

} // namespace ZRUI
