/*
 * Keeps one drawn pixmap per resource path, size and pixel ratio, in a map owned by the
 * application object. StoredImage reports each request to an optional hook, registers the
 * resources, and draws a picture only while its map entry is still null; each drawing is counted.
 */
#include "resources/ImageStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <map>
#include <tuple>

#include "resources/ImageRequests.h"
#include "resources/PictureSource.h"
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

    QPixmap& Picture(const PictureKey& key) { return pictures_[key]; }

private:
    std::map<PictureKey, QPixmap> pictures_;
};

Store& TheStore()
{
    // QPointer turns null once the application object deletes the store, so a later call makes a
    // new store instead of using a deleted one.
    static QPointer<Store> store;
    if (!store)
        store = new Store(QCoreApplication::instance());
    return *store;
}

ImageRequestHook& Hook()
{
    static ImageRequestHook hook;
    return hook;
}

}  // namespace

void SetImageRequestHook(ImageRequestHook hook)
{
    Hook() = std::move(hook);
}

QPixmap StoredImage(const QString& path, QSize size, qreal devicePixelRatio)
{
    // An empty size returns a null pixmap before the hook sees it or anything is stored.
    if (size.isEmpty())
        return QPixmap();
    if (Hook())
        Hook()(path, size, devicePixelRatio);
    InitQuilletResources();
    QPixmap& picture = TheStore().Picture({path, size.width(), size.height(), devicePixelRatio});
    // operator[] inserts a null pixmap for a new key, so a null entry means the picture has not
    // been drawn yet.
    if (picture.isNull()) {
        CountImageRender();
        picture = DrawPicture(path, size, devicePixelRatio);
    }
    return picture;
}

QPixmap GreyBox(QSize size, qreal devicePixelRatio)
{
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::lightGray);
    return pixmap;
}
