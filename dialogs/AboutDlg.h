#pragma once
// The about box: product name, the version of its own layout, the logo and
// the maker's notice.
#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // dpi is the screen DPI the main window read at start (-1 when unknown).
    explicit CAboutDlg(int dpi, QWidget* parent = nullptr);

    static QSize SizeForDpi(int dpi);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
