#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

class TestIconGen : public QObject
{
    Q_OBJECT
private slots:
    void writesPngEntriesInOrder()
    {
        QTemporaryDir dir;
        QImage source(300, 300, QImage::Format_ARGB32);
        source.fill(Qt::transparent);
        for (int y = 100; y < 200; ++y)
            for (int x = 100; x < 200; ++x)
                source.setPixelColor(x, y, QColor(255, 255, 255, 200));
        const QString png = dir.filePath("mascot.png");
        const QString ico = dir.filePath("app.ico");
        QVERIFY(source.save(png));

        const QList<int> sizes = {32, 16, 24, 48, 64, 256};
        QStringList args = {png, ico};
        for (int s : sizes)
            args << QString::number(s);
        QCOMPARE(QProcess::execute(QStringLiteral(ICONGEN), args), 0);

        QFile file(ico);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(data.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(data.constData() + at); };
        QCOMPARE(u16(0), 0);
        QCOMPARE(u16(2), 1);
        QCOMPARE(int(u16(4)), sizes.size());
        for (int i = 0; i < sizes.size(); ++i) {
            const int entry = 6 + 16 * i;
            const int width = quint8(data.at(entry));
            QCOMPARE(width == 0 ? 256 : width, sizes[i]);
            QCOMPARE(u16(entry + 6), 32);
            const QByteArray image = data.mid(u32(entry + 12), u32(entry + 8));
            QVERIFY(image.startsWith("\x89PNG"));
            const QImage decoded = QImage::fromData(image, "PNG");
            QCOMPARE(decoded.size(), QSize(sizes[i], sizes[i]));
            QVERIFY(decoded.hasAlphaChannel());
        }
    }

    void refusesBadInput()
    {
        QTemporaryDir dir;
        QCOMPARE(QProcess::execute(QStringLiteral(ICONGEN),
                                   {dir.filePath("missing.png"), dir.filePath("x.ico"), "32"}),
                 1);
    }
};

QTEST_GUILESS_MAIN(TestIconGen)
#include "tst_icongen.moc"
