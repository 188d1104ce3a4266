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

// One box blur of radius r along each row, with zero outside the image.
void boxRows(const float* in, float* out, int w, int h, int r)
{
    const float scale = 1.0f / float(2 * r + 1);
    for (int y = 0; y < h; ++y) {
        const float* src = in + std::ptrdiff_t(y) * w;
        float* dst = out + std::ptrdiff_t(y) * w;
        float sum = 0;
        for (int i = 0; i <= r && i < w; ++i)
            sum += src[i];
        for (int x = 0; x < w; ++x) {
            dst[x] = sum * scale;
            if (x + r + 1 < w)
                sum += src[x + r + 1];
            if (x - r >= 0)
                sum -= src[x - r];
        }
    }
}

// The same down each column: a whole row of running sums at a time, so that memory is read in
// order and the inner loops run over contiguous floats.
void boxColumns(const float* in, float* out, int w, int h, int r, std::vector<float>& sums)
{
    const float scale = 1.0f / float(2 * r + 1);
    sums.assign(size_t(w), 0.0f);
    float* sum = sums.data();
    for (int i = 0; i <= r && i < h; ++i) {
        const float* src = in + std::ptrdiff_t(i) * w;
        for (int x = 0; x < w; ++x)
            sum[x] += src[x];
    }
    for (int y = 0; y < h; ++y) {
        float* dst = out + std::ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            dst[x] = sum[x] * scale;
        if (y + r + 1 < h) {
            const float* add = in + std::ptrdiff_t(y + r + 1) * w;
            for (int x = 0; x < w; ++x)
                sum[x] += add[x];
        }
        if (y - r >= 0) {
            const float* drop = in + std::ptrdiff_t(y - r) * w;
            for (int x = 0; x < w; ++x)
                sum[x] -= drop[x];
        }
    }
}

// The colour, premultiplied, at each level of the mask's coverage.
QImage colourised(const QImage& mask, const QColor& colour)
{
    QImage out(mask.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb c = colour.rgba();
    std::array<QRgb, 256> levels{};
    for (uint m = 0; m < 256; ++m) {
        const uint a = (uint(qAlpha(c)) * m + 127) / 255;
        levels[m] =
            qRgba(int((uint(qRed(c)) * a + 127) / 255), int((uint(qGreen(c)) * a + 127) / 255),
                  int((uint(qBlue(c)) * a + 127) / 255), int(a));
    }
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* in = mask.constScanLine(y);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            line[x] = levels[in[x]];
    }
    return out;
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

QImage SoftShadow::blurredMask(QSize size, qreal margin, qreal cornerRadius, qreal sigma,
                               int reduction)
{
    const QImage mask = reducedMask(size, margin, cornerRadius, sigma, reduction);
    if (mask.isNull() || mask.size() == size)
        return mask;
    return mask.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage SoftShadow::reducedMask(QSize size, qreal margin, qreal cornerRadius, qreal sigma,
                               int reduction)
{
    if (size.isEmpty())
        return {};
    const int reduce = reduction > 0 ? reduction : reductionFor(sigma);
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
        float* row = a.data() + std::ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            row[x] = float(line[x]) * (1.0f / 255.0f);
    }
    const qreal smallSigma = sigma * s;
    if (smallSigma >= 0.5) {
        std::vector<float> b(a.size());
        std::vector<float> sums;
        for (int width : boxWidths(smallSigma)) {
            const int r = (width - 1) / 2;
            boxRows(a.data(), b.data(), w, h, r);
            boxColumns(b.data(), a.data(), w, h, r, sums);
        }
    }
    QImage mask(small, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        uchar* line = mask.scanLine(y);
        const float* row = a.data() + std::ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            line[x] = uchar(std::clamp(int(row[x] * 255.0f + 0.5f), 0, 255));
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
        node->setTexture(window()->createTextureFromImage(colourised(mask, m_color)));
        m_textureDirty = false;
    }
    node->setRect(QRectF(0, 0, width(), height()));
    return node;
}

} // namespace velmora::ui
