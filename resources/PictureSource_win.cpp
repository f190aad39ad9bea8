#include "resources/PictureSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "log/Log.h"
#include "resources/NearestRaster.h"
#include "resources/RasterName.h"

namespace {

QPixmap Load(const QString& file, qreal devicePixelRatio)
{
    QPixmap pixmap;
    if (!QFile::exists(file) || !pixmap.load(file, "PNG"))
        return {};
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// A drawing of the same picture at another size or ratio, scaled smoothly to
// the asked one (a display scale the build did not draw for).
QPixmap Nearest(const QString& name, QSize size, qreal devicePixelRatio)
{
    const QFileInfo wanted(QString::fromLatin1(kPictureResourcePrefix) + name);
    const QString stem = wanted.fileName().section(QLatin1Char('@'), 0, 0);
    const QDir folder = wanted.dir();
    const QString chosen =
        NearestRaster(folder.entryList({stem + QStringLiteral("@*.png")}, QDir::Files), size, devicePixelRatio);
    QPixmap source;
    if (chosen.isEmpty() || !source.load(folder.filePath(chosen), "PNG"))
        return {};
    QPixmap scaled = source.scaled((QSizeF(size) * devicePixelRatio).toSize(), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

}  // namespace

QPixmap DrawPicture(const QString& path, QSize size, qreal devicePixelRatio)
{
    const QString name = RasterName(path, size, devicePixelRatio);
    if (name.isEmpty()) {
        LogErrorText(QStringLiteral("Picture %1 is not among the pictures drawn at build time").arg(path).toStdString());
        return GreyBox(size, devicePixelRatio);
    }
    QPixmap pixmap = Load(QString::fromLatin1(kPictureResourcePrefix) + name, devicePixelRatio);
    if (pixmap.isNull())
        pixmap = Nearest(name, size, devicePixelRatio);
    if (!pixmap.isNull())
        return pixmap;
    // The build draws every picture the window can ask for; one missing
    // shows a grey box and says which it was.
    LogErrorText(QStringLiteral("Picture %1 was not drawn at %2x%3, pixel ratio %4")
                     .arg(path)
                     .arg(size.width())
                     .arg(size.height())
                     .arg(devicePixelRatio)
                     .toStdString());
    return GreyBox(size, devicePixelRatio);
}
