#pragma once
// The drawn pictures of the process: each SVG source is parsed once, and each
// picture drawn once per size and device-pixel ratio, then handed out again
// (QPixmap shares its data). Use from the GUI thread only, like QPixmap.
#include <QPixmap>
#include <QSize>
#include <QString>

// The picture at resource path `path` (":/quillet/...svg") drawn into `size`
// logical pixels at `devicePixelRatio`; a plain grey box when the source is
// missing or unreadable.
QPixmap StoredImage(const QString& path, QSize size, qreal devicePixelRatio);
