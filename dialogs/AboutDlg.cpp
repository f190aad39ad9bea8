/*
 * Builds a fixed-size about box with the logo, the product and layout-version labels, the maker's
 * notice and a close image, all placed by absolute geometry. The size comes from SizeForDpi, and
 * paintEvent paints the background beneath the child widgets. Return, Enter or a click on the
 * close image accepts the dialog.
 */
#include "dialogs/AboutDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "dialogs/ProductSettings.h"
#include "resources/Bitmaps.h"
#include "resources/ClickableImage.h"

namespace {

QLabel* AddText(QWidget* parent, const char* text, int id, const QRect& place)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    // An id of 0 leaves the label unnamed; any other id gives an object name such as ctl1076 and a
    // matching controlId property.
    if (id != 0) {
        label->setObjectName(QStringLiteral("ctl%1").arg(id));
        label->setProperty("controlId", id);
    }
    label->setGeometry(place);
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(int dpi, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Quillet"));
    setWindowIcon(ApplicationIcon());
    setFixedSize(SizeForDpi(dpi));
    const int w = width();

    auto* logo = new ClickableImage(this);
    logo->setAccessibleName(QStringLiteral("Tavrin"));
    logo->setGeometry(16, 18, 180, 37);
    logo->SetBitmap(164);

    AddText(this, "Product Name:         Tavrin Quillet", 0, QRect(24, 72, w - 48, 18));
    // The version of this layout, not the program's version constant.
    AddText(this, "Version          :         3.1.0", 1076, QRect(24, 94, w - 48, 18));
    auto* notice = AddText(this, product::MakerNotice, 1056, QRect(24, 122, w - 48, 36));
    notice->setWordWrap(true);

    auto* close = new ClickableImage(this);
    close->setObjectName(QStringLiteral("ctl1057"));
    close->setProperty("controlId", 1057);
    close->setAccessibleName(QStringLiteral("Close"));
    close->setCursor(Qt::PointingHandCursor);
    close->setGeometry(w - 87 - 16, height() - 28 - 14, 87, 28);
    close->SetImage(QStringLiteral("close"));
    connect(close, &ClickableImage::clicked, this, &QDialog::accept);
}

QSize CAboutDlg::SizeForDpi(int dpi)
{
    // A DPI of 144 and up gives 388 by 270, 120 to 143 gives 351 by 235, and anything lower,
    // including -1 for unknown, gives 351 by 215.
    if (dpi >= 144)
        return {388, 270};
    if (dpi >= 120)
        return {351, 235};
    return {351, 215};
}

void CAboutDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The background is always rendered at the largest size and drawn from the top left, so the
    // smaller boxes show only its top-left part.
    const QSize picture(388, 270);
    painter.drawPixmap(0, 0, RenderImage(QStringLiteral("about-background"), picture, devicePixelRatioF()));
}

void CAboutDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);  // Escape rejects
}
