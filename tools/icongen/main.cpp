// Writes an .ico file whose entries are 32-bit PNG images of the given sizes, in the given order,
// or, with --hicolor, one PNG per size in a freedesktop icon theme's folder layout.
// Usage: velmora-icongen SOURCE.png OUT.ico SIZE...
//        velmora-icongen --hicolor SOURCE.png OUTDIR NAME SIZE...
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>
#include <cstdio>

namespace {

// The .ico format is little-endian, so the bytes are converted whatever the machine's own order
// is. The length is given to append because a zero byte would otherwise end the text.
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

// OUTDIR/<size>x<size>/apps/NAME.png for each size, as an icon theme (hicolor) lays them out.
int writeHicolor(const QStringList& args)
{
    // Here args[0] is "--hicolor", so five entries mean a source, a folder, a name and at least
    // one size. In both modes status 2 stands for unusable arguments and 1 for a file that cannot
    // be read or written.
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: velmora-icongen --hicolor SOURCE.png OUTDIR NAME SIZE...\n");
        return 2;
    }
    const QString& name = args[3];
    // The name becomes part of a file name: a slash would lead into another folder, and a leading
    // dot would make the file hidden.
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.')) {
        std::fprintf(stderr, "velmora-icongen: bad icon name %s\n", qPrintable(name));
        return 2;
    }
    QList<int> sizes;
    for (qsizetype i = 4; i < args.size(); ++i) {
        // toInt gives 0 for text that is no number, so the range check below refuses that too.
        const int size = args[i].toInt();
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "velmora-icongen: bad size %s\n", qPrintable(args[i]));
            return 2;
        }
        sizes << size;
    }
    const QImage source = QImage(args[1]).convertToFormat(QImage::Format_ARGB32);
    // Converting an image that failed to load gives a null image again, so one check after the
    // conversion is enough.
    if (source.isNull()) {
        std::fprintf(stderr, "velmora-icongen: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    // A loop of its own before anything is written, so a size that is too large leaves no
    // half-finished set of icons.
    for (const int size : std::as_const(sizes)) {
        // Never larger than the source: an enlarged picture only blurs.
        if (size > source.width() || size > source.height()) {
            std::fprintf(stderr, "velmora-icongen: %d px is larger than the source\n", size);
            return 2;
        }
    }
    for (const int size : std::as_const(sizes)) {
        // arg() replaces both places: 48 gives "48x48/apps" below the output folder.
        const QString folder = QDir(args[2]).filePath(QStringLiteral("%1x%1/apps").arg(size));
        const QString path = folder + u'/' + name + QStringLiteral(".png");
        // mkpath also succeeds if the folder is already there, so the tool can run again over its
        // earlier output.
        if (!QDir().mkpath(folder) ||
            !source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                 .save(path, "PNG")) {
            std::fprintf(stderr, "velmora-icongen: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Dropping the program name leaves "--hicolor" in its place, so the source is args[1] in both
    // modes.
    if (args.size() > 1 && args[1] == u"--hicolor")
        return writeHicolor(args.mid(1));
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
        // An .ico entry stores width and height in one byte each, with 0 standing for 256, so
        // larger sizes cannot be written down.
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

    // The file is put together in memory, after all sizes were accepted; until then the output
    // file is not touched.
    QByteArray ico;
    put16(ico, 0);                      // reserved
    put16(ico, 1);                      // type: icon
    put16(ico, quint16(images.size())); // entries
    // The header takes 6 bytes and each entry 16, and the images follow. With two images the first
    // starts at 6 + 32 = 38; if it is 1000 bytes long, the second starts at 1038.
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
    // The images must follow in the order of their entries, because the offsets above were added
    // up that way.
    for (const QByteArray& png : images)
        ico += png;

    QFile out(args[2]);
    // A write that takes fewer bytes than the whole file counts as a failure too.
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) {
        std::fprintf(stderr, "velmora-icongen: cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    return 0;
}
