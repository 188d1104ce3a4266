#include "ui/components/softshadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace velmora::ui {

namespace {

// Widths of three box blurs whose succession approximates a Gaussian of deviation sigma.
std::array<int, 3> boxWidths(qreal sigma)
{
    const qreal ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) /
                               (-4.0 * lower - 4.0));
    std::array<int, 3> widths{};
    for (int i = 0; i < 3; ++i)
        widths[size_t(i)] = i < m ? lower : upper;
    return widths;
}

// One box blur of radius r along rows (stride 1) or columns, with zero outside the image.
void boxPass(const std::vector<float>& in, std::vector<float>& out, int count, int length, int step,
             int lineStep, int r)
{
    const float scale = 1.0f / float(2 * r + 1);
    for (int line = 0; line < count; ++line) {
        const int base = line * lineStep;
        float sum = 0;
        for (int i = 0; i <= r && i < length; ++i)
            sum += in[size_t(base + i * step)];
        for (int i = 0; i < length; ++i) {
            out[size_t(base + i * step)] = sum * scale;
            const int add = i + r + 1;
            const int drop = i - r;
            if (add < length)
                sum += in[size_t(base + add * step)];
            if (drop >= 0)
                sum -= in[size_t(base + drop * step)];
        }
    }
}

} // namespace

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    connect(this, &QQuickItem::widthChanged, this, &SoftShadow::invalidate);
    connect(this, &QQuickItem::heightChanged, this, &SoftShadow::invalidate);
}

void SoftShadow::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    invalidate();
    emit shapeChanged();
}

void SoftShadow::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(m_cornerRadius, radius))
        return;
    m_cornerRadius = radius;
    invalidate();
    emit shapeChanged();
}

void SoftShadow::setSigma(qreal sigma)
{
    if (qFuzzyCompare(m_sigma, sigma))
        return;
    m_sigma = std::max<qreal>(0, sigma);
    invalidate();
    emit shapeChanged();
}

void SoftShadow::setMargin(qreal margin)
{
    if (qFuzzyCompare(m_margin, margin))
        return;
    m_margin = std::max<qreal>(0, margin);
    invalidate();
    emit shapeChanged();
}

void SoftShadow::invalidate()
{
    m_textureDirty = true;
    update();
}

int SoftShadow::reductionFor(qreal sigma)
{
    // Wide blurs are smooth; computing them at a reduced scale costs nothing visible.
    return std::max(1, int(sigma / 8.0));
}

QImage SoftShadow::blurredMask(QSize size, qreal margin, qreal cornerRadius, qreal sigma)
{
    const QImage mask = reducedMask(size, margin, cornerRadius, sigma);
    if (mask.isNull() || mask.size() == size)
        return mask;
    return mask.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage SoftShadow::reducedMask(QSize size, qreal margin, qreal cornerRadius, qreal sigma)
{
    if (size.isEmpty())
        return {};
    const int reduce = reductionFor(sigma);
    const QSize small((size.width() + reduce - 1) / reduce, (size.height() + reduce - 1) / reduce);
    const qreal s = 1.0 / reduce;

    QImage shape(small, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const QRectF box(margin * s, margin * s, (size.width() - 2 * margin) * s,
                         (size.height() - 2 * margin) * s);
        const qreal r = std::min({cornerRadius * s, box.width() / 2, box.height() / 2});
        p.drawRoundedRect(box, r, r);
    }
    const int w = small.width();
    const int h = small.height();
    std::vector<float> a(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* line = shape.constScanLine(y);
        for (int x = 0; x < w; ++x)
            a[size_t(y * w + x)] = line[x] / 255.0f;
    }
    const qreal smallSigma = sigma * s;
    if (smallSigma >= 0.5) {
        std::vector<float> b(a.size());
        for (int width : boxWidths(smallSigma)) {
            const int r = (width - 1) / 2;
            boxPass(a, b, h, w, 1, w, r);
            boxPass(b, a, w, h, w, 1, r);
        }
    }
    QImage mask(small, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        uchar* line = mask.scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = uchar(std::clamp(int(std::lround(a[size_t(y * w + x)] * 255.0f)), 0, 255));
    }
    return mask;
}

QSGNode* SoftShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    const QSize size(int(std::ceil(width())), int(std::ceil(height())));
    if (size.isEmpty() || m_color.alpha() == 0 || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_textureDirty = true;
    }
    if (m_textureDirty) {
        const QImage mask = reducedMask(size, m_margin, m_cornerRadius, m_sigma);
        QImage colour(mask.size(), QImage::Format_ARGB32_Premultiplied);
        colour.fill(Qt::transparent);
        {
            QPainter p(&colour);
            p.drawImage(0, 0, mask);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(colour.rect(), m_color);
        }
        node->setTexture(window()->createTextureFromImage(colour));
        m_textureDirty = false;
    }
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}

} // namespace velmora::ui
