#include "ui/components/softshadow.h"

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

    void emptySizeGivesNothing()
    {
        QVERIFY(SoftShadow::blurredMask(QSize(0, 10), 0, 0, 4).isNull());
    }
};

QTEST_GUILESS_MAIN(TestSoftShadow)
#include "tst_softshadow.moc"
