/*
 * Halves the height a line has beyond ascent plus descent: 24 with 12 and 4 gives 4.
 */
#include "ui/components/linebox.h"

#include <QFontMetricsF>
#include <algorithm>

namespace velmora::ui {

qreal LineBox::halfLeading(const QFont& font, qreal lineHeight) const
{
    const QFontMetricsF metrics(font);
    return std::max<qreal>(0, (lineHeight - metrics.ascent() - metrics.descent()) / 2);
}

} // namespace velmora::ui
