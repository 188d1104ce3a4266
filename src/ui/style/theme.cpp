#include "ui/style/theme.h"

namespace velmora::ui {

QString Theme::pictureVariant(const QString& key, qreal px)
{
    if (!key.endsWith(QLatin1String(".png")))
        return key;
    for (const int width : {64, 128, 256}) {
        if (px <= width)
            return key.chopped(4) + QLatin1Char('@') + QString::number(width) +
                   QLatin1String(".png");
    }
    return key;
}

} // namespace velmora::ui
