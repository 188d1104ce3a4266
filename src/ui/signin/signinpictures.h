#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>

namespace velmora::ui {

struct ShownPicture
{
    QByteArray key;      // the stored variant, such as "/assets/a@128.png"
    QSize requestedSize; // the size its item asks the image provider for
};

// The stored pictures the sign-in screen shows from its first frame (the faint illustrations
// behind its card and the brand's mascot), as its items ask for them at this pixel ratio. They
// mirror GhostField.qml and BrandMark.qml; a test holds them to it.
QList<ShownPicture> signInPictures(qreal devicePixelRatio);

} // namespace velmora::ui
