#include "resources/Bitmaps.h"

#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

#include "resources/QuilletResources.h"

QPixmap RenderImage(const QString& name, QSize size, qreal devicePixelRatio)
{
    InitQuilletResources();
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QSvgRenderer renderer(QStringLiteral(":/quillet/bitmaps/%1.svg").arg(name));
    if (renderer.isValid())
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    else
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::lightGray);
    return pixmap;
}

QPixmap RenderBitmap(int id, QSize size, qreal devicePixelRatio)
{
    return RenderImage(QString::number(id), size, devicePixelRatio);
}

QIcon ApplicationIcon()
{
    InitQuilletResources();
    return QIcon(QStringLiteral(":/quillet/icons/128.svg"));
}
