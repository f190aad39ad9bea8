#pragma once
// An icon drawn from one SVG source through the image store. QIcon given an
// .svg file would load the toolkit's SVG icon plugin and, with it, every
// image-format plugin; this draws the sizes the window system asks for, once.
#include <QIcon>
#include <QString>

QIcon SvgIcon(const QString& resourcePath);
