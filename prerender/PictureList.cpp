#include "prerender/PictureList.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "app/ControlIds.h"
#include "app/ControlTable.h"
#include "app/WindowSurface.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/Readmoredlg.h"
#include "resources/ImageRequests.h"

namespace {

constexpr int kBaseDpi = 96;

// Windows' display scales from 100 % to 200 % in its steps of 25 %.
constexpr int kWindowsScaleDpis[] = {96, 120, 144, 168, 192};

// The bitmaps a main-window image control shows besides the one the control
// table starts it with: the step indicators as the workflow moves on,
// Download and Reject in their usable and grey looks.
const std::multimap<int, int> kLaterBitmaps = {
    {ctl::Step1Image, bmp::Step1Done},      {ctl::Step2Image, bmp::Step2Current},
    {ctl::Step2Image, bmp::Step2Done},      {ctl::Step3Image, bmp::Step3Done},
    {ctl::Download, bmp::DownloadUnusable}, {ctl::Reject, bmp::RejectUsable},
};

QString BitmapPath(int id)
{
    return QStringLiteral(":/quillet/bitmaps/%1.svg").arg(id);
}

// The DPIs the window's rules single out, beside Windows' own steps.
std::vector<int> NamedDpis()
{
    std::vector<int> dpis(std::begin(kWindowsScaleDpis), std::end(kWindowsScaleDpis));
    for (int dpi = 1; dpi <= 1000; ++dpi)
        if (IsRelayoutDpi(dpi))
            dpis.push_back(dpi);
    std::sort(dpis.begin(), dpis.end());
    dpis.erase(std::unique(dpis.begin(), dpis.end()), dpis.end());
    return dpis;
}

void AddMainWindow(int dpi, qreal ratio, std::set<PictureRequest>& out)
{
    for (const ControlSpec& spec : MainWindowControls()) {
        if (spec.kind != ControlKind::Image || spec.bitmap == 0)
            continue;
        const QSize size = RelayoutRect(dpi, spec.id).value_or(DialogUnitsToPixels(spec.dialogUnits)).size();
        out.insert({BitmapPath(spec.bitmap), size, ratio});
        const auto [first, last] = kLaterBitmaps.equal_range(spec.id);
        for (auto it = first; it != last; ++it)
            out.insert({BitmapPath(it->second), size, ratio});
    }
    out.insert({BitmapPath(bmp::Background), WindowSurface::BackgroundRect(dpi).size(), ratio});
}

// The window icon: Windows asks for its small and large icon sizes (16 and 32
// pixels at 96 DPI, scaled with the screen) in device pixels at ratio 1.
void AddIcons(int physicalDpi, std::set<PictureRequest>& out)
{
    const QString icon = QStringLiteral(":/quillet/icons/128.svg");
    for (int base : {16, 32}) {
        const int side = int(std::lround(base * double(physicalDpi) / kBaseDpi));
        out.insert({icon, QSize(side, side), 1.0});
    }
}

// The dialogs' pictures at a layout DPI (logical sizes, ratio 1), recorded while they are
// shown and painted. They depend on the DPI alone, not on the ratio.
std::set<PictureRequest> DialogPictures(int dpi)
{
    static std::map<int, std::set<PictureRequest>> cache;
    if (auto it = cache.find(dpi); it != cache.end())
        return it->second;
    std::set<PictureRequest> seen;
    SetImageRequestHook([&seen](const QString& path, QSize size, qreal) { seen.insert({path, size, 1.0}); });
    const auto record = [](QWidget& dialog) {
        dialog.show();
        dialog.grab();
        dialog.hide();
    };
    {
        CAboutDlg about(dpi);
        record(about);
        Readmoredlg terms;
        record(terms);
    }
    SetImageRequestHook({});
    // The icon is asked for by the window system, not by these paints.
    std::erase_if(seen, [](const PictureRequest& p) { return p.path.contains(QLatin1String("/icons/")); });
    return cache[dpi] = seen;
}

}  // namespace

std::vector<ScreenScale> ScreenScales()
{
    const std::vector<int> named = NamedDpis();
    std::vector<ScreenScale> scales;
    for (int dpi = kBaseDpi; dpi <= named.back(); ++dpi)
        scales.push_back({dpi, 1.0});
    for (int dpi : named)
        if (dpi != kBaseDpi)
            scales.push_back({kBaseDpi, qreal(dpi) / kBaseDpi});
    return scales;
}

std::set<PictureRequest> PicturesAt(const ScreenScale& scale)
{
    std::set<PictureRequest> out;
    AddMainWindow(scale.dpi, scale.ratio, out);
    for (const PictureRequest& p : DialogPictures(scale.dpi))
        out.insert({p.path, p.size, scale.ratio});
    AddIcons(int(std::lround(scale.dpi * scale.ratio)), out);
    return out;
}

std::set<PictureRequest> PicturesToDraw()
{
    std::set<PictureRequest> all;
    for (const ScreenScale& scale : ScreenScales())
        all.merge(PicturesAt(scale));
    return all;
}
