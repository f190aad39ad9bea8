/*
 * Turns bitmap numbers and picture names into SVG resource paths and hands them to the image
 * store; the icon draws through an SVG icon engine.
 */
#include "resources/Bitmaps.h"

#include <QIcon>

#include "resources/ImageStore.h"
#include "resources/SvgIcon.h"

QPixmap RenderImage(const QString& name, QSize size, qreal devicePixelRatio)
{
    return StoredImage(QStringLiteral(":/quillet/bitmaps/%1.svg").arg(name), size, devicePixelRatio);
}

QPixmap RenderBitmap(int id, QSize size, qreal devicePixelRatio)
{
    return RenderImage(QString::number(id), size, devicePixelRatio);
}

QIcon ApplicationIcon()
{
    static const QString path = QStringLiteral(":/quillet/icons/128.svg");
    return SvgIcon(path);
}
