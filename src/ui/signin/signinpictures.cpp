#include "ui/signin/signinpictures.h"

#include "ui/style/theme.h"

#include <array>
#include <cmath>

namespace velmora::ui {

namespace {

struct Shown
{
    const char* key;
    qreal width;    // in CSS pixels
    bool perPixel;  // decoded for the screen's pixels (else at twice the width)
    bool squareBox; // asked for as a square box, not by width alone
};

// GhostField's pictures, then the mascot of the 36 px brand tile (58 % of the tile).
constexpr std::array kShown{
    Shown{"/assets/headphones-Cam83vOT.png", 92, true, false},
    Shown{"/assets/coding-Cwlb3IVo.png", 108, true, false},
    Shown{"/assets/desk-DdgrDsCU.png", 120, true, false},
    Shown{"/assets/pixel-BAP2ti8J.png", 84, true, false},
    Shown{"/assets/pixel-BAP2ti8J.png", 46, true, false},
    Shown{"/assets/writing-cYQuibtc.png", 96, true, false},
    Shown{"/assets/master-CDJwhBoJ.png", 36 * 0.58, false, true},
};

} // namespace

QList<ShownPicture> signInPictures(qreal devicePixelRatio)
{
    QList<ShownPicture> pictures;
    for (const Shown& shown : kShown) {
        const int px = int(std::ceil(shown.width * (shown.perPixel ? devicePixelRatio : 2)));
        pictures.append({Theme::pictureVariant(QLatin1String(shown.key), px).toLatin1(),
                         QSize(px, shown.squareBox ? px : 0)});
    }
    return pictures;
}

} // namespace velmora::ui
