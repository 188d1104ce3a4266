#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <initializer_list>

namespace velmora::ui {

// A text's family, weight and size in CSS pixels, as a view sets it.
struct TextFont
{
    QString family;
    QFont::Weight weight;
    qreal px;
};

// The fonts such texts are set in, each once and in the order given: sizes rounded to whole
// pixels, as UiText and the controls round them.
QList<QFont> distinctFonts(std::initializer_list<TextFont> texts);

} // namespace velmora::ui
