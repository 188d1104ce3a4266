#pragma once

#include <QPainterPath>
#include <QStringView>

namespace velmora::ui {

// SVG path data ("M18 6 6 18M6 6l12 12", arcs included) as a painter path. Returns false on the
// first token it cannot read; `path` then holds what came before it.
bool parseSvgPath(QStringView data, QPainterPath* path);

} // namespace velmora::ui
