#include "ui/components/roundedclip.h"

#include <QQuickWindow>
#include <QSGDynamicTexture>
#include <QSGImageNode>
#include <QSGTextureProvider>
#include <algorithm>
#include <cmath>

namespace velmora::ui {

namespace {

// Keeps the layer's texture current before each frame, as a shader effect would.
class StripsNode final : public QSGNode
{
public:
    StripsNode() { setFlag(UsePreprocess); }

    QPointer<QSGTextureProvider> provider;

    void preprocess() override
    {
        if (!provider)
            return;
        if (auto* layer = qobject_cast<QSGDynamicTexture*>(provider->texture())) {
            if (layer->updateTexture()) {
                for (QSGNode* child = firstChild(); child; child = child->nextSibling())
                    child->markDirty(DirtyMaterial);
            }
        }
    }
};

} // namespace

RoundedClip::RoundedClip(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void RoundedClip::setSource(QQuickItem* source)
{
    if (m_source == source)
        return;
    m_source = source;
    disconnect(m_providerConnection);
    emit sourceChanged();
    update();
}

void RoundedClip::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

QList<QRectF> RoundedClip::strips(QSizeF size, qreal radius)
{
    const qreal w = size.width();
    const qreal h = size.height();
    if (w <= 0 || h <= 0)
        return {};
    const qreal r = std::clamp(radius, qreal(0), std::min(w, h) / 2);
    const int rows = int(std::ceil(r));
    // The inset of the row [y, y + 1) of a top corner, taken at its edge farthest from the
    // corner's centre, so that the whole row lies inside the curve.
    const auto inset = [r](int y) {
        const qreal dy = r - y;
        return std::ceil(r - std::sqrt(std::max(qreal(0), r * r - dy * dy)));
    };
    QList<QRectF> out;
    for (int y = 0; y < rows; ++y) {
        const qreal x = inset(y);
        if (w - 2 * x > 0)
            out << QRectF(x, y, w - 2 * x, 1);
    }
    if (h - 2 * rows > 0)
        out << QRectF(0, rows, w, h - 2 * rows);
    for (int y = rows - 1; y >= 0; --y) {
        const qreal x = inset(y);
        if (w - 2 * x > 0)
            out << QRectF(x, h - y - 1, w - 2 * x, 1);
    }
    return out;
}

QSGNode* RoundedClip::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    QSGTextureProvider* provider =
        m_source && m_source->isTextureProvider() ? m_source->textureProvider() : nullptr;
    QSGTexture* texture = provider ? provider->texture() : nullptr;
    if (provider && !m_providerConnection) {
        // The content changed: draw again (the texture itself is brought up to date above).
        m_providerConnection = connect(provider, &QSGTextureProvider::textureChanged, this,
                                       &QQuickItem::update, Qt::QueuedConnection);
    }
    if (!texture || width() <= 0 || height() <= 0) {
        delete oldNode;
        return nullptr;
    }

    auto* node = static_cast<StripsNode*>(oldNode);
    if (!node)
        node = new StripsNode;
    node->provider = provider;

    // The strips' nodes are made once and then only changed: the software renderer drew strips
    // made anew in a later frame at the window's origin, outside the card.
    const QList<QRectF> wanted = strips(size(), m_radius);
    int count = 0;
    for (QSGNode* child = node->firstChild(); child; child = child->nextSibling())
        ++count;
    while (count > wanted.size()) {
        QSGNode* last = node->lastChild();
        node->removeChildNode(last);
        delete last;
        --count;
    }
    for (; count < wanted.size(); ++count) {
        QSGImageNode* image = window()->createImageNode();
        image->setOwnsTexture(false);
        image->setFiltering(QSGTexture::Nearest);
        node->appendChildNode(image);
    }

    const QSize textureSize = texture->textureSize();
    const qreal sx = textureSize.width() / width();
    const qreal sy = textureSize.height() / height();
    QSGNode* child = node->firstChild();
    for (const QRectF& strip : wanted) {
        auto* image = static_cast<QSGImageNode*>(child);
        image->setTexture(texture);
        image->setRect(strip);
        image->setSourceRect(
            QRectF(strip.left() * sx, strip.top() * sy, strip.width() * sx, strip.height() * sy));
        child = child->nextSibling();
    }
    return node;
}

} // namespace velmora::ui
