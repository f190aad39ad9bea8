/*
 * Builds the fixed advice for the final screen from literal lines, the support telephone number
 * and the support e-mail address from the product settings, and returns it as a wide string for
 * the download flow to extend.
 */
#include "app/AdviceText.h"

#include <QString>

#include "dialogs/ProductSettings.h"

std::wstring BuildAdviceText()
{
    // Each line ends with a carriage return, a blank and a line feed.
    const QString eol = QStringLiteral("\r \n");
    QString text;
    text += QStringLiteral("To confirm successful download open token tool and check certificate details ") + eol;
    text += QStringLiteral(" In case of any encryption certificate check for location stored by you ") + eol;
    text += QStringLiteral(" For any further assistance or clarification,please contact our customer care on ")
            + QString::fromUtf8(product::SupportTelephone) + QStringLiteral(" ") + eol;
    text += QStringLiteral(" (From Monday-Friday 9:00 am- 6:00 pm and Saturday 9:00 am- 5:00 pm)") + eol;
    text += QStringLiteral(" or feel free to write to us at ") + QString::fromUtf8(product::SupportEmail)
            + QStringLiteral(" ") + eol;
    text += QStringLiteral("  Please ensure that your digital signature certificate is downloaded to the path:") + eol;
    // The closing blank separates the final "path:" from the provider name or saved file path
    // appended after a download.
    text += QStringLiteral(" ");
    return text.toStdWString();
}
