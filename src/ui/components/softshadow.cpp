#include "ui/components/softshadow.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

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

// `in` (h rows of w) written as w rows of h.
void transpose(const float* in, float* out, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const float* row = in + std::ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            out[std::ptrdiff_t(x) * h + y] = row[x];
    }
}

// One box blur of radius r down each column, with zero outside the image: a whole row of running
// sums at a time, so that memory is read in order and the inner loops run over contiguous floats.
void boxColumns(const float* __restrict in, float* __restrict out, int w, int h, int r,
                float* __restrict sum)
{
    const float scale = 1.0f / float(2 * r + 1);
    std::fill(sum, sum + w, 0.0f);
    for (int i = 0; i <= r && i < h; ++i) {
        const float* __restrict src = in + std::ptrdiff_t(i) * w;
        for (int x = 0; x < w; ++x)
            sum[x] += src[x];
    }
    for (int y = 0; y < h; ++y) {
        float* __restrict dst = out + std::ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            dst[x] = sum[x] * scale;
        const bool adds = y + r + 1 < h;
        const bool drops = y - r >= 0;
        const float* __restrict add = adds ? in + std::ptrdiff_t(y + r + 1) * w : nullptr;
        const float* __restrict drop = drops ? in + std::ptrdiff_t(y - r) * w : nullptr;
        if (adds && drops) {
            for (int x = 0; x < w; ++x)
                sum[x] += add[x] - drop[x];
        } else if (adds) {
            for (int x = 0; x < w; ++x)
                sum[x] += add[x];
        } else if (drops) {
            for (int x = 0; x < w; ++x)
                sum[x] -= drop[x];
        }
    }
}

// Coverage of each pixel of a w × h canvas by a rounded box: half a pixel either side of the
// outline shades linearly, as an antialiased fill does along straight edges.
void roundedBoxCoverage(float* out, int w, int h, const QRectF& box, qreal radius)
{
    if (box.width() <= 0 || box.height() <= 0) {
        std::fill(out, out + std::ptrdiff_t(w) * h, 0.0f);
        return;
    }
    const auto cx = float(box.center().x());
    const auto cy = float(box.center().y());
    const auto innerX = float(std::max(0.0, box.width() / 2 - radius));
    const auto innerY = float(std::max(0.0, box.height() / 2 - radius));
    const auto r = float(radius);
    for (int y = 0; y < h; ++y) {
        // The distance to the outline: past the straight part in both directions, to the
        // corner's arc; otherwise to the nearer side.
        const float qy = std::abs(float(y) + 0.5f - cy) - innerY;
        const float py = std::max(qy, 0.0f);
        float* row = out + std::ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const float qx = std::abs(float(x) + 0.5f - cx) - innerX;
            const float px = std::max(qx, 0.0f);
            const float distance =
                std::sqrt(px * px + py * py) + std::min(std::max(qx, qy), 0.0f) - r;
            row[x] = std::clamp(0.5f - distance, 0.0f, 1.0f);
        }
    }
}

// Working memory for the blur, kept by each thread that draws shadows: fresh pages for every
// shadow cost more than the blur itself. Left unset: every use writes before it reads.
float* scratch(std::size_t count)
{
    thread_local std::unique_ptr<float[]> memory;
    thread_local std::size_t capacity = 0;
    if (capacity < count) {
        memory.reset(new float[count]);
        capacity = count;
    }
    return memory.get();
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

    const QRectF box(margin * s, margin * s, (size.width() - 2 * margin) * s,
                     (size.height() - 2 * margin) * s);
    const qreal r = std::max(0.0, std::min({cornerRadius * s, box.width() / 2, box.height() / 2}));
    const int w = small.width();
    const int h = small.height();
    const std::size_t count = std::size_t(w) * std::size_t(h);
    float* const a = scratch(2 * count + std::size_t(std::max(w, h)));
    float* const b = a + count;
    roundedBoxCoverage(a, w, h, box, r);
    const qreal smallSigma = sigma * s;
    if (smallSigma >= 0.5) {
        // The passes along rows and those down columns commute: the rows' three run down the
        // columns of the transposed image, where they vectorise, then the columns' three.
        float* const sums = b + count;
        const std::array<int, 3> widths = boxWidths(smallSigma);
        const auto threePasses = [&](int across, int down) {
            boxColumns(b, a, across, down, (widths[0] - 1) / 2, sums);
            boxColumns(a, b, across, down, (widths[1] - 1) / 2, sums);
            boxColumns(b, a, across, down, (widths[2] - 1) / 2, sums);
        };
        transpose(a, b, w, h);
        threePasses(h, w);
        transpose(a, b, h, w);
        threePasses(w, h);
    }
    QImage mask(small, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        uchar* line = mask.scanLine(y);
        const float* row = a + std::ptrdiff_t(y) * w;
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
