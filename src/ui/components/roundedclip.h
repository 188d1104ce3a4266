#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// Shows the image of a texture provider (a ShaderEffectSource of some content, with hideSource and
// without mirroring) clipped to a rectangle with rounded corners. The shape is cut into row strips,
// each an image node of its part of the texture, so it needs no shader and draws the same with the
// software renderer. The source should cover the same area as this item.
class RoundedClip : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
public:
    explicit RoundedClip(QQuickItem* parent = nullptr);

    QQuickItem* source() const { return m_source; }
    void setSource(QQuickItem* source);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    // The strips that make up a rounded rectangle of `size`: every row of a corner is inset so
    // that no part of it lies outside the curve. Exposed for tests.
    static QList<QRectF> strips(QSizeF size, qreal radius);

signals:
    void sourceChanged();
    void radiusChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    QPointer<QQuickItem> m_source;
    QMetaObject::Connection m_providerConnection;
    qreal m_radius = 0;
};

} // namespace velmora::ui
