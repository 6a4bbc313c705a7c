#include "StripLeadingPunctuation.h"

namespace ZRASR {

void StripLeadingPunctuation(QString &text)
{
    if (text.isEmpty())
        return;

    switch (text.at(0).unicode()) {
    case 0x002E: // .
    case 0x002C: // ,
    case 0x0021: // !
    case 0x003F: // ?
    case 0x3002: // ideographic full stop
    case 0xFF0C: // full-width comma
    case 0xFF01: // full-width exclamation mark
    case 0xFF1F: // full-width question mark
        text.remove(0, 1);
        break;
    default:
        break;
    }
}

} // namespace ZRASR
