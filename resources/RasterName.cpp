/*
 * Turns a compiled-in SVG path into the file name of its build-time drawing by stripping the
 * prefix and ".svg" and appending size and ratio.
 */
#include "resources/RasterName.h"

QString RasterName(const QString& svgPath, QSize size, qreal devicePixelRatio)
{
    const QString prefix = QString::fromLatin1(kPictureResourcePrefix);
    if (!svgPath.startsWith(prefix) || !svgPath.endsWith(QLatin1String(".svg")))
        return QString();
    const QString stem = svgPath.mid(prefix.size(), svgPath.size() - prefix.size() - 4);
    return QStringLiteral("%1@%2x%3@%4.png")
        .arg(stem)
        .arg(size.width())
        .arg(size.height())
        .arg(QString::number(devicePixelRatio, 'g', 5));
}
