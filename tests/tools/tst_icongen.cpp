/*
 * Runs the executable named by the ICONGEN macro as a child process and judges it by its exit code
 * and the files it leaves behind. Two tests draw a source picture, let the tool scale it and read
 * the result back: one as a single .ico container, the other as a tree of PNG files made with
 * --hicolor. The other tests hand over bad input and expect a nonzero exit code. Each run works in
 * its own temporary directory, so the tests share no state and can run in any order.
 */
#include <QDir>
#include <QDirIterator>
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
        // At 300 pixels the source is larger than the largest size asked for, 256, so every entry
        // is a reduction.
        QImage source(300, 300, QImage::Format_ARGB32);
        source.fill(Qt::transparent);
        // Only the middle third is painted, half-transparent white on a clear ground, which gives
        // the alpha checks below something to find.
        for (int y = 100; y < 200; ++y)
            for (int x = 100; x < 200; ++x)
                source.setPixelColor(x, y, QColor(255, 255, 255, 200));
        const QString png = dir.filePath("mascot.png");
        const QString ico = dir.filePath("app.ico");
        QVERIFY(source.save(png));

        // The sizes are not ascending (32 comes before 16), so the check by index below holds only
        // if the tool keeps the order of its arguments.
        const QList<int> sizes = {32, 16, 24, 48, 64, 256};
        QStringList args = {png, ico};
        for (int s : sizes)
            args << QString::number(s);
        // execute() blocks until the tool ends and gives a negative number when it cannot start or
        // crashes, so a missing executable fails here too.
        QCOMPARE(QProcess::execute(QStringLiteral(ICONGEN), args), 0);

        QFile file(ico);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        // Numbers in an .ico file are little-endian, so they are converted explicitly and read the
        // same on any machine.
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(data.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(data.constData() + at); };
        // The six-byte header holds a reserved zero, the type (1 for icons) and the number of
        // entries.
        QCOMPARE(u16(0), 0);
        QCOMPARE(u16(2), 1);
        QCOMPARE(int(u16(4)), sizes.size());
        for (int i = 0; i < sizes.size(); ++i) {
            // Entries of 16 bytes follow the 6-byte header, so the third one (i = 2) starts at 6 +
            // 32 = 38.
            const int entry = 6 + 16 * i;
            // The width has a single byte, in which 256 does not fit and is stored as 0.
            const int width = quint8(data.at(entry));
            QCOMPARE(width == 0 ? 256 : width, sizes[i]);
            QCOMPARE(u16(entry + 6), 32);
            // An entry holds the image's length at offset 8 and its position at offset 12; mid()
            // takes the position first.
            const QByteArray image = data.mid(u32(entry + 12), u32(entry + 8));
            QVERIFY(image.startsWith("\x89PNG"));
            const QImage decoded = QImage::fromData(image, "PNG");
            QCOMPARE(decoded.size(), QSize(sizes[i], sizes[i]));
            QVERIFY(decoded.hasAlphaChannel());
        }
    }

    void writesHicolorLayout()
    {
        QTemporaryDir dir;
        QImage source(600, 600, QImage::Format_ARGB32);
        source.fill(Qt::transparent);
        for (int y = 150; y < 450; ++y)
            for (int x = 150; x < 450; ++x)
                source.setPixelColor(x, y, QColor(255, 255, 255, 200));
        const QString png = dir.filePath("mascot.png");
        QVERIFY(source.save(png));
        const QString out = dir.filePath("hicolor");

        const QList<int> sizes = {16, 24, 32, 48, 64, 128, 256, 512};
        QStringList args = {"--hicolor", png, out, "com.example.app"};
        for (int s : sizes)
            args << QString::number(s);
        QCOMPARE(QProcess::execute(QStringLiteral(ICONGEN), args), 0);

        QStringList written;
        // The iterator promises no order, so both lists are sorted as text before they are
        // compared. Comparing whole lists also catches a file too many.
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            written << QDir(out).relativeFilePath(it.next());
        written.sort();
        QStringList expected;
        for (int s : sizes)
            expected << QStringLiteral("%1x%1/apps/com.example.app.png").arg(s);
        expected.sort();
        QCOMPARE(written, expected);
        for (int s : sizes) {
            const QImage icon(QStringLiteral("%1/%2x%2/apps/com.example.app.png").arg(out).arg(s));
            QCOMPARE(icon.size(), QSize(s, s));
            QVERIFY(icon.hasAlphaChannel());
            // Scaled, not cropped: the corners stay clear and the middle keeps the picture.
            QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
            // The painted square spans the middle half: for s = 16 it covers pixels 4 to 11, and
            // pixel 8 lies inside. The bound of 150 leaves room for scaling to shift the painted
            // alpha of 200.
            QVERIFY(icon.pixelColor(s / 2, s / 2).alpha() > 150);
        }
    }

    void hicolorRefusesBadInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("sourceExists");
        // The tool answers 1 when the source cannot be read and 2 when an argument is refused.
        QTest::addColumn<int>("exitCode");
        QTest::newRow("missing source") << "app"
                                        << "32" << false << 1;
        QTest::newRow("name with a slash") << "../app"
                                           << "32" << true << 2;
        QTest::newRow("empty name") << ""
                                    << "32" << true << 2;
        QTest::newRow("zero size") << "app"
                                   << "0" << true << 2;
        QTest::newRow("not a number") << "app"
                                      << "big" << true << 2;
        // The source made for these rows is 300 pixels wide, so 1024 would mean enlarging it.
        QTest::newRow("larger than the source") << "app"
                                                << "1024" << true << 2;
    }
    void hicolorRefusesBadInput()
    {
        QFETCH(QString, name);
        QFETCH(QString, size);
        QFETCH(bool, sourceExists);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString png = dir.filePath("mascot.png");
        if (sourceExists) {
            QImage source(300, 300, QImage::Format_ARGB32);
            source.fill(Qt::white);
            QVERIFY(source.save(png));
        }
        const QString out = dir.filePath("hicolor");
        QCOMPARE(QProcess::execute(QStringLiteral(ICONGEN), {"--hicolor", png, out, name, size}),
                 exitCode);
        // isEmpty() also holds for a directory that was never created, so the tool may refuse
        // before or after making it.
        QVERIFY(QDir(out).isEmpty());
    }

    // Without --hicolor a missing source gives the same exit code, 1.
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
