#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// A line drawing on a 24-unit grid (SVG path data from Icons), in the given colour, with round
// ends and joins. Painted, not a vector shape: a shape would load the shapes module, its plugin
// and its types at every start for a few small icons.
class Icon : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)

public:
    explicit Icon(QQuickItem* parent = nullptr);

    QString path() const { return m_path; }
    void setPath(const QString& path);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);

    void paint(QPainter* painter) override;

signals:
    void pathChanged();
    void sizeChanged();
    void colorChanged();
    void strokeWidthChanged();

private:
    QString m_path;
    QPainterPath m_shape;
    qreal m_size = 24;
    QColor m_color;
    qreal m_strokeWidth = 2;
};

} // namespace velmora::ui
