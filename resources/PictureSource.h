#pragma once
// Draws one picture for the image store (ImageStore.h), which calls this once
// per path, size and pixel ratio. Linux draws the SVG source; the Windows
// build has no SVG renderer and serves the pictures drawn from those sources
// at build time (RasterName.h). Either way a picture that cannot be had comes
// back as a plain grey box of the asked size.
#include <QPixmap>
#include <QSize>
#include <QString>

QPixmap DrawPicture(const QString& path, QSize size, qreal devicePixelRatio);

// The grey box that stands in for a missing picture.
QPixmap GreyBox(QSize size, qreal devicePixelRatio);
