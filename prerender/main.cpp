// quillet-prerender <folder>: draws every picture the window can ask for
// (PictureList.h) from its SVG source, exactly as the Linux image store does,
// into <folder> as PNG files named by RasterName.h, and writes
// <folder>/quillet.qrc listing them for the Windows build's resources.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

#include "prerender/PictureList.h"
#include "resources/ImageStore.h"
#include "resources/RasterName.h"

int main(int argc, char** argv)
{
    // PicturesToDraw needs a QApplication, because it opens the dialogs offscreen to record which
    // pictures they ask for.
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Exactly one argument, the output folder, is accepted; any other count exits with 2.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quillet-prerender <output folder>\n");
        return 2;
    }
    const QDir out(args[1]);
    // mkpath(".") creates the folder and any missing parents, and it also succeeds when the folder
    // already exists.
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "quillet-prerender: cannot create %s\n", qPrintable(args[1]));
        return 1;
    }

    QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/quillet\">\n");
    int count = 0;
    for (const PictureRequest& picture : PicturesToDraw()) {
        const QString name = RasterName(picture.path, picture.size, picture.ratio);
        const QString file = out.filePath(name);
        // A picture whose SVG is not among the resources, or that RasterName gives no name for,
        // stops the run with 1. PNGs already written stay, and no qrc is written.
        if (!QFile::exists(picture.path) || name.isEmpty()) {
            std::fprintf(stderr, "quillet-prerender: no source %s\n", qPrintable(picture.path));
            return 1;
        }
        // RasterName may include subfolders, so the PNG's own folder is created under out before
        // StoredImage draws it.
        if (!out.mkpath(QFileInfo(name).path()) ||
            !StoredImage(picture.path, picture.size, picture.ratio).toImage().save(file, "PNG")) {
            std::fprintf(stderr, "quillet-prerender: cannot write %s\n", qPrintable(file));
            return 1;
        }
        // The name is HTML-escaped so that a character such as & keeps the qrc valid XML.
        qrc += QStringLiteral("    <file>%1</file>\n").arg(name.toHtmlEscaped());
        ++count;
    }
    qrc += QStringLiteral("  </qresource>\n</RCC>\n");

    // QSaveFile replaces quillet.qrc only on commit, so a failed write leaves any earlier list
    // whole.
    QSaveFile list(out.filePath(QStringLiteral("quillet.qrc")));
    if (!list.open(QIODevice::WriteOnly) || list.write(qrc.toUtf8()) < 0 || !list.commit()) {
        std::fprintf(stderr, "quillet-prerender: cannot write %s\n", qPrintable(list.fileName()));
        return 1;
    }
    std::printf("quillet-prerender: %d pictures in %s\n", count, qPrintable(out.absolutePath()));
    return 0;
}
