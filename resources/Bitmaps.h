#pragma once
// The program's pictures, drawn from the SVG images compiled into it. The
// window's bitmaps go by resource number (143, 144, ...), the dialogs' extra
// pictures by name ("close", "about-background").
#include <QPixmap>
#include <QSize>
#include <QString>

class QIcon;

// Picture `name` at `size` logical pixels; a plain grey box when the image is
// missing, so that a missing picture never hides a control. Drawn once per
// size and pixel ratio and shared after that (ImageStore.h): cheap to call
// from a paint event.
QPixmap RenderImage(const QString& name, QSize size, qreal devicePixelRatio = 1.0);
QPixmap RenderBitmap(int id, QSize size, qreal devicePixelRatio = 1.0);

// The application icon (icon 128).
QIcon ApplicationIcon();
