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
    if (!image_.isEmpty() && !size().isEmpty())
        setPixmap(RenderImage(image_, size(), devicePixelRatioF()));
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
