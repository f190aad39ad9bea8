#include "resources/ClickableImage.h"

#include <QMouseEvent>

#include "resources/Bitmaps.h"

ClickableImage::ClickableImage(QWidget* parent) : QLabel(parent) {}

void ClickableImage::SetBitmap(int id)
{
    bitmap_ = id;
    image_ = QString::number(id);
    Redraw();
}

void ClickableImage::SetImage(const QString& name)
{
    bitmap_ = 0;
    image_ = name;
    Redraw();
}

void ClickableImage::Redraw()
{
    // Hidden pictures (the later screens' buttons) are drawn when first shown,
    // at the size and ratio they show at: not before the window's first frame.
    if (image_.isEmpty() || size().isEmpty() || !isVisible())
        return;
    const qreal ratio = devicePixelRatioF();
    if (image_ == shownImage_ && size() == shownSize_ && ratio == shownRatio_ && !pixmap().isNull())
        return;
    setPixmap(RenderImage(image_, size(), ratio));
    shownImage_ = image_;
    shownSize_ = size();
    shownRatio_ = ratio;
}

bool ClickableImage::event(QEvent* event)
{
    const bool handled = QLabel::event(event);
    // Moved to a screen of another pixel ratio: draw for that ratio.
    if (event->type() == QEvent::ScreenChangeInternal)
        Redraw();
    return handled;
}

void ClickableImage::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    Redraw();
}

void ClickableImage::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ClickableImage::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Redraw();
}
