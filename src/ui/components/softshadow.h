#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

// A blurred, rounded box: the shadows, glows and the halo of the look. It needs no shader, so it
// draws the same with every scene-graph backend. The box is the item's rectangle inset by
// `margin`; the blur (a Gaussian of standard deviation `sigma`) spreads into that margin. A wide
// blur is smooth, so its texture is computed at a reduced scale and the scene graph stretches it:
// the window's halo costs a few kilobytes, not a full-window bitmap.
class SoftShadow : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal sigma READ sigma WRITE setSigma NOTIFY shapeChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY shapeChanged)
public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal sigma() const { return m_sigma; }
    void setSigma(qreal sigma);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);

    // The blurred coverage mask (alpha only, Format_Alpha8) of a rounded box inset by `margin`
    // in a `size` canvas, computed at 1 / `reduction` scale (0: reductionFor(sigma)) and scaled
    // back as the texture is drawn. Exposed for tests.
    static QImage blurredMask(QSize size, qreal margin, qreal cornerRadius, qreal sigma,
                              int reduction = 0);
    // The same mask at the reduced scale the item's texture uses (`size` divided by the
    // reduction, rounded up).
    static QImage reducedMask(QSize size, qreal margin, qreal cornerRadius, qreal sigma,
                              int reduction = 0);
    static int reductionFor(qreal sigma);

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

signals:
    void shapeChanged();

private:
    void invalidate();

    QColor m_color = Qt::black;
    qreal m_cornerRadius = 0;
    qreal m_sigma = 0;
    qreal m_margin = 0;
    bool m_textureDirty = true;
};

} // namespace velmora::ui
