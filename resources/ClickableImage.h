#pragma once
// A static picture or text that reports clicks, as the image buttons and link
// labels of the windows do. Disabled, it reports nothing.
#include <QLabel>

class ClickableImage : public QLabel {
    Q_OBJECT
public:
    explicit ClickableImage(QWidget* parent = nullptr);

    // Shows a picture (see Bitmaps.h) scaled to the control's size; it is
    // drawn again when the control is resized.
    void SetBitmap(int id);
    void SetImage(const QString& name);
    int Bitmap() const { return bitmap_; }  // 0 when showing text or a named picture

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Redraw();

    int bitmap_ = 0;
    QString image_;
};
