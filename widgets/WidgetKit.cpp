/*
 * Prepares process-wide Qt state, the resource system and the font substitution table, before
 * widgets use either.
 */
#include "WidgetKit.h"

#include <QFont>

// Q_INIT_RESOURCE has to be used outside any namespace.
static void InitKitResources()
{
    Q_INIT_RESOURCE(parlane_icons);
}

namespace ZRUI {

QStringList CjkFontFamilies()
{
    return { QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
             QStringLiteral("Droid Sans Fallback") };
}

void InitWidgetKit()
{
    InitKitResources();

    const QString family = QStringLiteral("微软雅黑");
    const QStringList present = QFont::substitutes(family);
    // insertSubstitution appends, so the list's order becomes the order in which Qt tries the
    // families.
    for (const QString &substitute : CjkFontFamilies()) {
        if (!present.contains(substitute))
            QFont::insertSubstitution(family, substitute);
    }
}

} // namespace ZRUI
