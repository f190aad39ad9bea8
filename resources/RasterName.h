#pragma once
// Where the picture drawn ahead of time for (SVG path, logical size, pixel
// ratio) lies among the compiled-in resources of the Windows build, and under
// the folder the drawing tool writes: ":/quillet/bitmaps/143.svg" at 127x34,
// ratio 1.25 is "bitmaps/143@127x34@1.25.png". The ratio is written with five
// significant digits, so a ratio the toolkit computes (196/96) finds the file
// drawn for the same ratio.
#include <QSize>
#include <QString>

// The prefix the pictures' resource file is compiled under.
inline constexpr char kPictureResourcePrefix[] = ":/quillet/";

// Relative to the prefix; empty for a path outside it.
QString RasterName(const QString& svgPath, QSize size, qreal devicePixelRatio);
