#include "ui/components/softshadow.h"

#include <QQuickWindow>
#include <QTest>
#include <cmath>

using velmora::ui::SoftShadow;

class TestSoftShadow : public QObject
{
    Q_OBJECT
private slots:
    // Across a straight edge a Gaussian blur gives half coverage on the edge, about 16 % one
    // deviation outside and 84 % one deviation inside; nothing three deviations out.
    void edgeFollowsGaussian_data()
    {
        QTest::addColumn<qreal>("sigma");
        QTest::newRow("glow") << qreal(10);
        QTest::newRow("card shadow") << qreal(30);
        QTest::newRow("halo") << qreal(80); // computed at a reduced scale
    }

    void edgeFollowsGaussian()
    {
        QFETCH(qreal, sigma);
        const int margin = int(std::ceil(3 * sigma));
        const int box = 8 * int(sigma);
        const QSize size(box + 2 * margin, box + 2 * margin);
        const QImage mask = SoftShadow::blurredMask(size, margin, 0, sigma);
        QCOMPARE(mask.size(), size);
        const int y = size.height() / 2;
        auto alphaAt = [&](qreal x) { return qAlpha(mask.pixel(int(std::lround(x)), y)) / 255.0; };

        QVERIFY2(std::abs(alphaAt(margin) - 0.5) < 0.06,
                 qPrintable(QString::number(alphaAt(margin))));
        QVERIFY(std::abs(alphaAt(margin - sigma) - 0.16) < 0.05);
        QVERIFY(std::abs(alphaAt(margin + sigma) - 0.84) < 0.05);
        QVERIFY(alphaAt(0) < 0.01);
        QVERIFY(alphaAt(size.width() / 2.0) > 0.99);
        // Symmetric about the centre.
        QVERIFY(std::abs(alphaAt(margin) - alphaAt(size.width() - 1 - margin)) < 0.03);
    }

    void roundedCornerIsCut()
    {
        const QImage sharp = SoftShadow::blurredMask(QSize(200, 200), 50, 0, 0);
        const QImage round = SoftShadow::blurredMask(QSize(200, 200), 50, 40, 0);
        QCOMPARE(qAlpha(sharp.pixel(52, 52)), 255);
        QCOMPARE(qAlpha(round.pixel(52, 52)), 0);
        QCOMPARE(qAlpha(round.pixel(100, 100)), 255);
    }

    // Wide blurs are computed at a reduced scale and drawn scaled up: the result stays within
    // 8 levels of 255 of the blur computed at full size, across the edges and corners.
    void reducedScaleMatchesFullSize_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("sigma");
        QTest::newRow("card shadow") << QSize(340, 440) << qreal(14) << qreal(30);
        QTest::newRow("halo") << QSize(640, 640) << qreal(320) << qreal(80);
        QTest::newRow("menu shadow") << QSize(220, 160) << qreal(10) << qreal(16);
    }

    void reducedScaleMatchesFullSize()
    {
        QFETCH(QSize, box);
        QFETCH(qreal, radius);
        QFETCH(qreal, sigma);
        const int margin = int(std::ceil(3 * sigma));
        const QSize size = box + QSize(2 * margin, 2 * margin);
        QVERIFY(SoftShadow::reductionFor(sigma) > 1);
        const QImage reduced = SoftShadow::blurredMask(size, margin, radius, sigma);
        const QImage full = SoftShadow::blurredMask(size, margin, radius, sigma, 1);
        QCOMPARE(reduced.size(), full.size());
        int worst = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                worst = std::max(worst,
                                 std::abs(qAlpha(reduced.pixel(x, y)) - qAlpha(full.pixel(x, y))));
        }
        QVERIFY2(worst <= 8, qPrintable(QString::number(worst)));
    }

    // Drawn in its colour, translucent as the colour is: the box's middle is the colour over the
    // window, the margin's outer edge the window alone.
    void drawsItsColour()
    {
        QQuickWindow window;
        window.setColor(Qt::white);
        window.resize(200, 200);
        SoftShadow shadow(window.contentItem());
        shadow.setSize(QSizeF(200, 200));
        shadow.setMargin(40);
        shadow.setCornerRadius(10);
        shadow.setSigma(8);
        shadow.setColor(QColor(0, 0, 255, 128));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage frame = window.grabWindow();
        QVERIFY(!frame.isNull());
        const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
        QVERIFY2(std::abs(middle.red() - 127) <= 2 && std::abs(middle.green() - 127) <= 2 &&
                     middle.blue() == 255,
                 qPrintable(middle.name()));
        QCOMPARE(frame.pixelColor(1, 1), QColor(Qt::white));
    }

    void emptySizeGivesNothing()
    {
        QVERIFY(SoftShadow::blurredMask(QSize(0, 10), 0, 0, 4).isNull());
    }

    // Unblurred, the box is filled as an antialiased fill draws it: an edge halfway across a
    // pixel covers half of it, whole pixels inside and out are full and empty.
    void unblurredEdgesShadeByCoverage()
    {
        const QImage mask = SoftShadow::blurredMask(QSize(40, 40), 10.5, 0, 0);
        QCOMPARE(qAlpha(mask.pixel(9, 20)), 0);
        QVERIFY2(std::abs(qAlpha(mask.pixel(10, 20)) - 128) <= 1,
                 qPrintable(QString::number(qAlpha(mask.pixel(10, 20)))));
        QCOMPARE(qAlpha(mask.pixel(11, 20)), 255);
        QCOMPARE(qAlpha(mask.pixel(20, 20)), 255);
        // A corner's outline crosses its diagonal one radius from the corner's centre.
        const QImage round = SoftShadow::blurredMask(QSize(100, 100), 0, 50, 0);
        const int diagonal = int(std::lround(50 - 50 / std::sqrt(2.0)));
        QVERIFY(qAlpha(round.pixel(diagonal - 2, diagonal - 2)) == 0);
        QVERIFY(qAlpha(round.pixel(diagonal + 1, diagonal + 1)) == 255);
    }

    // Margins that leave no box, or a shadow drawn again after a larger one: nothing stale shows.
    void noBoxGivesAnEmptyMask()
    {
        const QImage large = SoftShadow::blurredMask(QSize(300, 300), 20, 10, 6);
        QCOMPARE(qAlpha(large.pixel(150, 150)), 255);
        const QImage none = SoftShadow::blurredMask(QSize(60, 60), 40, 10, 6);
        QCOMPARE(none.size(), QSize(60, 60));
        for (int y = 0; y < none.height(); ++y)
            for (int x = 0; x < none.width(); ++x)
                QCOMPARE(qAlpha(none.pixel(x, y)), 0);
    }
};

QTEST_MAIN(TestSoftShadow)
#include "tst_softshadow.moc"
