#include "app/WindowSurface.h"

#include <QPaintEvent>
#include <QPainter>

#include "resources/Bitmaps.h"
#include "app/ControlIds.h"

WindowSurface::WindowSurface(int dpi, QWidget* parent) : QWidget(parent), dpi_(dpi)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

QRect WindowSurface::FrameRect(int dpi)
{
    // Corners as inclusive pixel positions.
    if (dpi <= 96)
        return QRect(QPoint(7, 105), QPoint(610, 517));
    if (dpi < 144)
        return QRect(QPoint(7, 101), QPoint(610, 515));
    return QRect(QPoint(7, 101), QPoint(610, 502));
}

QRect WindowSurface::BackgroundRect(int dpi)
{
    return QRect(9, 114, 600, dpi >= 144 ? 385 : 400);
}

void WindowSurface::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    const QRect frame = FrameRect(dpi_);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    // Repaints under a text box or a blinking cursor cover a few pixels; the
    // painter is clipped to them, so the copy costs only those.
    const QRect bg = BackgroundRect(dpi_);
    if (!bg.intersects(event->rect()))
        return;
    const qreal ratio = devicePixelRatioF();
    if (background_.isNull() || background_.devicePixelRatio() != ratio)
        background_ = RenderBitmap(bmp::Background, bg.size(), ratio);
    painter.drawPixmap(bg.topLeft(), background_);
}
