/*
 * Shows the subscriber's terms as rich text with two links, one to the subscriber agreement and
 * one to the CPS, above a centred image that closes the dialog. Both addresses are built from the
 * product settings. LinkClicked compares an activated link with the same two builders, so only
 * those two documents are opened, and they are opened through the UI port rather than by the
 * label. Return, Enter and the close image all accept the dialog.
 */
#include "dialogs/Readmoredlg.h"

#include <QKeyEvent>
#include <QLabel>

#include "session/UiPort.h"
#include "dialogs/ProductSettings.h"
#include "resources/Bitmaps.h"
#include "resources/ClickableImage.h"

namespace {

QString Link(const QString& address, const QString& text)
{
    // Both the address and the text are HTML-escaped, so a quote or an ampersand in either cannot
    // break out of the href attribute or the markup.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped());
}

}  // namespace

QString Readmoredlg::SubscriberAgreementUrl()
{
    // The site and the path are joined with nothing between them; the path's leading "/" supplies
    // the separator.
    return QString::fromUtf8(product::PublicSiteUrl) + QString::fromUtf8(product::SubscriberAgreementPath);
}

QString Readmoredlg::CpsUrl()
{
    return QString::fromUtf8(product::PublicSiteUrl) + QString::fromUtf8(product::CpsPath);
}

QString Readmoredlg::TermsHtml()
{
    // The fixed text is escaped as well, so any <, > or & in it shows literally.
    const QString before = QStringLiteral(
        "I hereby agree to the Terms and Conditions pertaining to Tavrin Certificate download.I confirm that I "
        "have read the ");
    const QString after = QStringLiteral(
        " and agree to abide by the same.I also understand that storing the private keys safely and in a "
        "secured crypto token is my responsibility.I understand the risk associated for not preserving the "
        "private keys of digital signature and password for the same.I am also aware that the most secured way "
        "to store private keys is a crypto token.I understand that in the event of me providing wrong "
        "information in the application form, or parting off my credentials and or private key to a third "
        "person,Tavrin's liability is restricted as per the Subscribers Agreement.");
    // The paragraph keeps its blanks (pre-wrap), so the link texts keep the
    // blanks around their words.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">Terms and Conditions:<br>") + before.toHtmlEscaped() +
           Link(SubscriberAgreementUrl(), QStringLiteral(" Subscriber Agreement ")) +
           QStringLiteral(" and the ") + Link(CpsUrl(), QStringLiteral(" CPS ")) + after.toHtmlEscaped() +
           QStringLiteral("</p>");
}

Readmoredlg::Readmoredlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Quillet"));
    setWindowIcon(ApplicationIcon());
    setFixedSize(470, 330);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    auto* text = new QLabel(TermsHtml(), this);
    text->setObjectName(QStringLiteral("ctl1048"));
    text->setProperty("controlId", 1048);
    text->setAccessibleName(QStringLiteral("Terms and Conditions"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label opens no link itself; linkActivated goes to LinkClicked, which filters the
    // addresses.
    text->setOpenExternalLinks(false);
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QFont font;
    font.setFamilies({QStringLiteral("Calibri"), QStringLiteral("Carlito"), QStringLiteral("DejaVu Sans")});
    font.setPointSize(9);
    text->setFont(font);
    // The label fills the dialog less 16 pixels on each side and 70 at the bottom for the button:
    // 438 by 260 at the fixed size of 470 by 330.
    text->setGeometry(16, 14, width() - 32, height() - 70);
    connect(text, &QLabel::linkActivated, this, &Readmoredlg::LinkClicked);

    auto* close = new ClickableImage(this);
    close->setObjectName(QStringLiteral("ctl1054"));
    close->setProperty("controlId", 1054);
    close->setAccessibleName(QStringLiteral("Close"));
    close->setCursor(Qt::PointingHandCursor);
    // Centred and 14 pixels above the bottom edge: x = (470 − 87) / 2 = 191 and y = 330 − 42 =
    // 288.
    close->setGeometry((width() - 87) / 2, height() - 28 - 14, 87, 28);
    close->SetImage(QStringLiteral("close"));
    connect(close, &ClickableImage::clicked, this, &QDialog::accept);
}

void Readmoredlg::LinkClicked(const QString& address)
{
    // An exact match with the two built addresses is required; any other link, even one on the
    // same site, is ignored.
    if (address == SubscriberAgreementUrl() || address == CpsUrl())
        Ui().OpenUrl(address.toStdString());
}

void Readmoredlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and Enter accept here, as the close image does; every other key goes to QDialog.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
