/*
 * Draws SVG path data as an unfilled outline, scaled from a 24-unit grid to the icon's size.
 * setPath() parses the text once into m_shape and paint() only strokes that shape, so a new size,
 * colour or stroke width needs a repaint but no parsing.
 */
#include "ui/components/icon.h"

#include "ui/components/svgpath.h"
#include "ui/style/theme.h"

#include <QPainter>
#include <QPen>

namespace velmora::ui {

namespace {

constexpr qreal kGrid = 24;

QColor defaultColor()
{
    // Static, so that a Theme is built for the first icon only.
    static const QColor color = Theme().textDim;
    return color;
}

} // namespace

Icon::Icon(QQuickItem* parent) : QQuickPaintedItem(parent), m_color(defaultColor())
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

void Icon::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_shape = QPainterPath();
    // What is past an unreadable token is left out; the icon shows the rest.
    (void)parseSvgPath(m_path, &m_shape);
    update();
    emit pathChanged();
}

void Icon::setSize(qreal size)
{
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    setImplicitSize(m_size, m_size);
    update();
    emit sizeChanged();
}

void Icon::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged();
}

void Icon::setStrokeWidth(qreal width)
{
    if (qFuzzyCompare(width, m_strokeWidth))
        return;
    m_strokeWidth = width;
    update();
    emit strokeWidthChanged();
}

void Icon::paint(QPainter* painter)
{
    if (m_shape.isEmpty() || m_size <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The scale applies to the pen too, so the stroke width is in grid units: width 2 at size 48
    // is drawn 4 units wide, at size 12 only 1.
    painter->scale(m_size / kGrid, m_size / kGrid);
    QPen pen(m_color, m_strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_shape);
}

} // namespace velmora::ui
