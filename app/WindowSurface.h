#pragma once
// The main window's client area: white, with the black frame around the
// working area and the decorative background picture inside it.
#include <QPixmap>
#include <QWidget>

class WindowSurface : public QWidget {
    Q_OBJECT
public:
    WindowSurface(int dpi, QWidget* parent = nullptr);

    // The frame and picture places for a DPI (screen values of the window).
    static QRect FrameRect(int dpi);
    static QRect BackgroundRect(int dpi);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int dpi_;
    // The background picture as drawn for the current pixel ratio; drawn
    // again only when the window lands on a screen of another ratio.
    QPixmap background_;
};
