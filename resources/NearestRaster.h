#pragma once
// Which drawing of a picture stands in for a size or pixel ratio that was not
// drawn ahead of time (a custom Windows display scale such as 110 % asks for
// ratio 1.104): among the drawings of the same picture (file names as
// RasterName.h makes them, "143@127x34@1.25.png"), the same logical size at
// the smallest ratio not below the asked one, else at the largest ratio, else
// the drawing with the most pixels. Scaled down from there, a picture keeps
// its detail; scaled up, it is at least not a grey box.
#include <QSize>
#include <QString>
#include <QStringList>

// The chosen file name of `available` (drawings of one picture), or empty
// when there is none to choose from.
QString NearestRaster(const QStringList& available, QSize size, qreal devicePixelRatio);
