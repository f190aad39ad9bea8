#pragma once
// Every picture the window and its dialogs can ask the image store for, at
// every screen scale: the list the Windows build draws ahead of time
// (main.cpp), since it has no SVG renderer. Sizes come from the window's own
// tables and layout functions; the dialogs, whose picture places are set in
// their constructors, are opened offscreen and their requests recorded.
#include <QSize>
#include <QString>
#include <set>
#include <tuple>
#include <vector>

// What the window sees of a screen: the DPI it lays itself out by
// (QueryScreenDpi) and the pixel ratio it draws at.
struct ScreenScale {
    int dpi;
    qreal ratio;
};

struct PictureRequest {
    QString path;  // ":/quillet/...svg"
    QSize size;    // logical pixels
    qreal ratio;
    bool operator<(const PictureRequest& o) const
    {
        return std::tuple(path, size.width(), size.height(), ratio) <
               std::tuple(o.path, o.size.width(), o.size.height(), o.ratio);
    }
    bool operator==(const PictureRequest& o) const
    {
        return path == o.path && size == o.size && ratio == o.ratio;
    }
};

// The scales to draw for. With the toolkit's own scaling off the window gets
// the screen's DPI at pixel ratio 1 and re-lays itself by its DPI rules: every
// DPI from 96 up to the highest the rules or Windows' display scales (up to
// 200 %) name. With it on the window sees 96 DPI and draws at ratio DPI/96,
// for each of those named DPIs.
std::vector<ScreenScale> ScreenScales();

// The pictures asked for at one scale. Needs a QApplication (the dialogs are
// opened offscreen).
std::set<PictureRequest> PicturesAt(const ScreenScale& scale);

// Union over ScreenScales().
std::set<PictureRequest> PicturesToDraw();
