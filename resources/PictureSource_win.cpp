#include "resources/PictureSource.h"

#include <QFile>

#include "log/Log.h"
#include "resources/RasterName.h"

QPixmap DrawPicture(const QString& path, QSize size, qreal devicePixelRatio)
{
    const QString name = RasterName(path, size, devicePixelRatio);
    QPixmap pixmap;
    const QString file = QString::fromLatin1(kPictureResourcePrefix) + name;
    if (!name.isEmpty() && QFile::exists(file) && pixmap.load(file, "PNG")) {
        pixmap.setDevicePixelRatio(devicePixelRatio);
        return pixmap;
    }
    // The build draws every size the window's layouts and the screen scales
    // ask for; one missing shows a grey box and says which it was.
    LogErrorText(QStringLiteral("Picture %1 was not drawn at %2x%3, pixel ratio %4")
                     .arg(path)
                     .arg(size.width())
                     .arg(size.height())
                     .arg(devicePixelRatio)
                     .toStdString());
    return GreyBox(size, devicePixelRatio);
}
