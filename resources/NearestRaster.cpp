#include "resources/NearestRaster.h"

#include <optional>

namespace {

struct Drawing {
    QSize size;
    qreal ratio = 0;
};

// "<stem>@<w>x<h>@<ratio>.png"; nothing for any other name.
std::optional<Drawing> Parse(const QString& name)
{
    if (!name.endsWith(QLatin1String(".png")))
        return std::nullopt;
    const QStringList parts = name.chopped(4).split(QLatin1Char('@'));
    if (parts.size() != 3)
        return std::nullopt;
    const QStringList sides = parts[1].split(QLatin1Char('x'));
    bool okW = false, okH = false, okR = false;
    Drawing d;
    if (sides.size() == 2)
        d.size = QSize(sides[0].toInt(&okW), sides[1].toInt(&okH));
    d.ratio = parts[2].toDouble(&okR);
    if (!okW || !okH || !okR || d.size.isEmpty() || d.ratio <= 0)
        return std::nullopt;
    return d;
}

double Pixels(const Drawing& d)
{
    // Device pixels: 127x34 at ratio 1.25 is 127*34*1.5625, about 6747.
    return double(d.size.width()) * d.size.height() * d.ratio * d.ratio;
}

}  // namespace

QString NearestRaster(const QStringList& available, QSize size, qreal devicePixelRatio)
{
    QString atOrAbove, largestRatio, mostPixels;
    Drawing aboveBest, largestBest, pixelsBest;
    for (const QString& name : available) {
        const std::optional<Drawing> d = Parse(name);
        if (!d)
            continue;
        if (d->size == size) {
            // Example: asking for 1.104 when 1, 1.25 and 1.5 are drawn at the asked size picks
            // 1.25; on ties the earlier name stays.
            if (d->ratio >= devicePixelRatio && (atOrAbove.isEmpty() || d->ratio < aboveBest.ratio)) {
                atOrAbove = name;
                aboveBest = *d;
            }
            if (largestRatio.isEmpty() || d->ratio > largestBest.ratio) {
                largestRatio = name;
                largestBest = *d;
            }
        }
        if (mostPixels.isEmpty() || Pixels(*d) > Pixels(pixelsBest)) {
            mostPixels = name;
            pixelsBest = *d;
        }
    }
    if (!atOrAbove.isEmpty())
        return atOrAbove;
    return largestRatio.isEmpty() ? mostPixels : largestRatio;
}
