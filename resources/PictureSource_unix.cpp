/*
 * Draws SVG resources with QSvgRenderer, keeping one renderer per path in a map owned by the
 * application object, so each source is parsed once for any number of sizes.
 */
#include "resources/PictureSource.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

#include <map>
#include <memory>

namespace {

// Each SVG source parsed once; owned by the application object like the
// store's pixmaps.
class Renderers : public QObject {
public:
    using QObject::QObject;

    QSvgRenderer& Get(const QString& path)
    {
        // operator[] makes an empty slot for a new path, and a renderer is built only then; an
        // unreadable file keeps its invalid renderer rather than being parsed again.
        std::unique_ptr<QSvgRenderer>& renderer = renderers_[path];
        if (!renderer)
            renderer = std::make_unique<QSvgRenderer>(path);
        return *renderer;
    }

private:
    std::map<QString, std::unique_ptr<QSvgRenderer>> renderers_;
};

QSvgRenderer& Renderer(const QString& path)
{
    static QPointer<Renderers> renderers;
    if (!renderers)
        renderers = new Renderers(QCoreApplication::instance());
    return renderers->Get(path);
}

}  // namespace

QPixmap DrawPicture(const QString& path, QSize size, qreal devicePixelRatio)
{
    QSvgRenderer& renderer = Renderer(path);
    // The pixmap holds device pixels (size times ratio) while the painter works in logical units,
    // so rendering into `size` fills it.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (renderer.isValid())
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    else
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::lightGray);
    return pixmap;
}
