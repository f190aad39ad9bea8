#include "resources/ImageStore.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

#include <map>
#include <memory>
#include <tuple>

#include "resources/QuilletResources.h"
#include "resources/RenderCount.h"

namespace {

struct PictureKey {
    QString path;
    int width;
    int height;
    qreal ratio;
    bool operator<(const PictureKey& o) const
    {
        return std::tie(path, width, height, ratio) < std::tie(o.path, o.width, o.height, o.ratio);
    }
};

// Owned by the application object, so the pixmaps go before the toolkit
// does. A handful of sources at two or three sizes each: no eviction needed.
class Store : public QObject {
public:
    using QObject::QObject;

    QSvgRenderer& Renderer(const QString& path)
    {
        std::unique_ptr<QSvgRenderer>& renderer = renderers_[path];
        if (!renderer)
            renderer = std::make_unique<QSvgRenderer>(path);
        return *renderer;
    }

    QPixmap& Picture(const PictureKey& key) { return pictures_[key]; }

private:
    std::map<QString, std::unique_ptr<QSvgRenderer>> renderers_;
    std::map<PictureKey, QPixmap> pictures_;
};

Store& TheStore()
{
    static QPointer<Store> store;
    if (!store)
        store = new Store(QCoreApplication::instance());
    return *store;
}

QPixmap Draw(QSvgRenderer& renderer, QSize size, qreal devicePixelRatio)
{
    CountImageRender();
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

}  // namespace

QPixmap StoredImage(const QString& path, QSize size, qreal devicePixelRatio)
{
    if (size.isEmpty())
        return QPixmap();
    InitQuilletResources();
    Store& store = TheStore();
    QPixmap& picture = store.Picture({path, size.width(), size.height(), devicePixelRatio});
    if (picture.isNull())
        picture = Draw(store.Renderer(path), size, devicePixelRatio);
    return picture;
}
