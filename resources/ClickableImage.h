#pragma once
// A static picture or text that reports clicks, as the image buttons and link
// labels of the windows do. Disabled, it reports nothing.
#include <QLabel>

class ClickableImage : public QLabel {
    Q_OBJECT
public:
    explicit ClickableImage(QWidget* parent = nullptr);

    // Shows a picture (see Bitmaps.h) scaled to the control's size, drawn
    // when the control shows and again when its size or its screen's pixel
    // ratio changes.
    void SetBitmap(int id);
    void SetImage(const QString& name);
    int Bitmap() const { return bitmap_; }  // 0 when showing text or a named picture

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Redraw();

    int bitmap_ = 0;
    QString image_;
    // What the label shows now, so that a resize to the same size (the one
    // pending from setGeometry) or a screen of the same ratio changes nothing.
    QString shownImage_;
    QSize shownSize_;
    qreal shownRatio_ = 0;
};
