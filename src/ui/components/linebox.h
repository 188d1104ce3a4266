#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// Where glyphs sit in a line box taller than their font, as on the web: half the extra height
// above them and half below. A function, not an item per text: a screen has dozens of texts.
class LineBox : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The space above the glyphs of `font` in a line `lineHeight` px high; none when the line is
    // not taller than the font.
    Q_INVOKABLE qreal halfLeading(const QFont& font, qreal lineHeight) const;
};

} // namespace velmora::ui
