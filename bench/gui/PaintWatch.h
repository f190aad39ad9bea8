#pragma once
// Paint events of one widget as the benchmarks see them: how many, and the
// area they covered.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace bench {

class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }

    int paints = 0;
    QRegion region;  // union of the painted rectangles, widget coordinates

    void Reset()
    {
        paints = 0;
        region = QRegion();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::Paint) {
            ++paints;
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

private:
    QWidget* widget_;
};

// Runs the event loop until `widget` has painted (5 s at most).
inline bool ShowAndPaint(QWidget& widget)
{
    PaintWatch watch(&widget);
    widget.show();
    QElapsedTimer clock;
    clock.start();
    while (watch.paints == 0 && clock.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return watch.paints > 0;
}

inline long Area(const QRegion& region)
{
    long area = 0;
    for (const QRect& r : region)
        area += long(r.width()) * r.height();
    return area;
}

}  // namespace bench
