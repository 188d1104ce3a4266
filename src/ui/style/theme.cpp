/*
 * Names the stored picture to use for a wanted width by scanning an ascending list for the first
 * width that suffices.
 */
#include "ui/style/theme.h"

#include <algorithm>
#include <iterator>

namespace velmora::ui {

namespace {

// From the build, which makes the variants.
constexpr int kPictureWidths[] = {VELMORA_PICTURE_WIDTHS};
static_assert(std::is_sorted(std::begin(kPictureWidths), std::end(kPictureWidths)),
              "the first variant wide enough is the narrowest");

} // namespace

QList<int> Theme::pictureWidths()
{
    return {std::begin(kPictureWidths), std::end(kPictureWidths)};
}

QString Theme::pictureVariant(const QString& key, qreal px)
{
    if (!key.endsWith(QLatin1String(".png")))
        return key;
    for (const int width : kPictureWidths) {
        if (px <= width)
            return key.chopped(4) + QLatin1Char('@') + QString::number(width) +
                   QLatin1String(".png");
    }
    return key;
}

} // namespace velmora::ui
