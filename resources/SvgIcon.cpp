/*
 * Wraps a resource path in a QIcon engine that asks the image store for each pixmap, so each icon
 * size is drawn once and then shared. Disabled and selected modes come from the style's generated
 * pixmap; paint asks for device pixels and marks the result with the painter device's ratio.
 */
#include "resources/SvgIcon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "resources/ImageStore.h"

namespace {

class SvgIconEngine : public QIconEngine {
public:
    explicit SvgIconEngine(QString path) : path_(std::move(path)) {}

    // `size` is in device pixels here (QIcon scales before asking).
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // Asked at ratio 1, so the store keys the picture by its device size: a 32-pixel icon at
        // ratio 2 is stored as 64x64 at ratio 1.
        QPixmap picture = StoredImage(path_, size, 1.0);
        if (mode == QIcon::Normal || mode == QIcon::Active || picture.isNull())
            return picture;
        // Disabled and selected looks come from the style, as for any icon.
        QStyleOption option;
        if (const QStyle* style = QApplication::style())
            return style->generatedIconPixmap(mode, picture, &option);
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }

    QIconEngine* clone() const override { return new SvgIconEngine(path_); }
    QString key() const override { return QStringLiteral("QuilletSvgIcon"); }

private:
    QString path_;
};

}  // namespace

QIcon SvgIcon(const QString& resourcePath)
{
    return QIcon(new SvgIconEngine(resourcePath));
}
