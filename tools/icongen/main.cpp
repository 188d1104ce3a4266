// Writes an .ico file whose entries are 32-bit PNG images of the given sizes, in the given order.
// Usage: velmora-icongen SOURCE.png OUT.ico SIZE...
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>
#include <cstdio>

namespace {

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: velmora-icongen SOURCE.png OUT.ico SIZE...\n");
        return 2;
    }
    const QImage source = QImage(args[1]).convertToFormat(QImage::Format_ARGB32);
    if (source.isNull()) {
        std::fprintf(stderr, "velmora-icongen: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QList<int> sizes;
    QList<QByteArray> images;
    for (qsizetype i = 3; i < args.size(); ++i) {
        const int size = args[i].toInt();
        if (size < 1 || size > 256) {
            std::fprintf(stderr, "velmora-icongen: bad size %s\n", qPrintable(args[i]));
            return 2;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(&buffer, "PNG");
        sizes << size;
        images << png;
    }

    QByteArray ico;
    put16(ico, 0);                      // reserved
    put16(ico, 1);                      // type: icon
    put16(ico, quint16(images.size())); // entries
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        ico.append(char(sizes[i] == 256 ? 0 : sizes[i])); // width (0 means 256)
        ico.append(char(sizes[i] == 256 ? 0 : sizes[i])); // height
        ico.append(char(0));                              // palette
        ico.append(char(0));                              // reserved
        put16(ico, 1);                                    // colour planes
        put16(ico, 32);                                   // bits per pixel
        put32(ico, quint32(images[i].size()));
        put32(ico, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& png : images)
        ico += png;

    QFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) {
        std::fprintf(stderr, "velmora-icongen: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
