/*
 * Turns text styles into fonts, comparing them after rounding, so 11.9 px and 12.3 px of one style
 * share an entry.
 */
#include "ui/style/textfonts.h"

#include <QtMath>

namespace velmora::ui {

QList<QFont> distinctFonts(std::initializer_list<TextFont> texts)
{
    QList<QFont> fonts;
    for (const TextFont& text : texts) {
        QFont font(text.family);
        font.setWeight(text.weight);
        font.setPixelSize(qRound(text.px));
        if (!fonts.contains(font))
            fonts.append(font);
    }
    return fonts;
}

} // namespace velmora::ui
