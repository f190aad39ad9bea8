/*
 * Wraps the Fusion style in a proxy that answers an empty icon for both toolbar extension buttons,
 * so the chevron picture is never loaded; every other icon comes from Fusion.
 */
#include "app/WindowStyle.h"

#include <QIcon>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

class WindowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
            return QIcon();
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

}  // namespace

QStyle* CreateWindowStyle()
{
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    // Null when Fusion cannot be created; the proxy takes ownership of the style it wraps.
    return fusion ? new WindowStyle(fusion) : nullptr;
}
