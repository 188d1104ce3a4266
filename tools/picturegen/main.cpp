// Build-time generator of the smaller stored variants of a picture, so that the program decodes
// a picture at about the size it shows it. Usage: velmora-picturegen SOURCE.png OUT_DIR WIDTH...
// writes OUT_DIR/<name>@<WIDTH>.png for each width below the source's own (aspect kept).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: velmora-picturegen SOURCE.png OUT_DIR WIDTH...\n");
        return 2;
    }
    const QImage source(args[1]);
    if (source.isNull()) {
        std::fprintf(stderr, "velmora-picturegen: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    const QDir outDir(args[2]);
    if (!QDir().mkpath(outDir.path())) {
        std::fprintf(stderr, "velmora-picturegen: cannot make %s\n", qPrintable(args[2]));
        return 1;
    }
    const QString stem = QFileInfo(args[1]).completeBaseName();
    for (qsizetype i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int width = args[i].toInt(&ok);
        if (!ok || width < 1 || width > 4096) {
            std::fprintf(stderr, "velmora-picturegen: bad width %s\n", qPrintable(args[i]));
            return 2;
        }
        // A variant never enlarges: at or above the source's width it is the source's size.
        const QImage scaled = width >= source.width()
                                  ? source
                                  : source.scaledToWidth(width, Qt::SmoothTransformation);
        QSaveFile out(outDir.filePath(QStringLiteral("%1@%2.png").arg(stem).arg(width)));
        if (!out.open(QIODevice::WriteOnly) || !scaled.save(&out, "PNG") || !out.commit()) {
            std::fprintf(stderr, "velmora-picturegen: cannot write %s\n",
                         qPrintable(out.fileName()));
            return 1;
        }
    }
    return 0;
}
