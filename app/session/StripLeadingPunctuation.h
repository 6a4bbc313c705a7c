#pragma once

#include <QString>

namespace ZRASR {

// Removes one leading sentence mark ("." "," "!" "?" and the full-width
// "。" "，" "！" "？") from a text; anything else, and an empty text, stays as
// it is. Recognizers sometimes begin a finished sentence with the mark that
// closes the previous one.
void StripLeadingPunctuation(QString &text);

} // namespace ZRASR
