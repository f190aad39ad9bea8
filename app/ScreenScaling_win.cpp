#include "app/ScreenScaling.h"

#include <QByteArray>
#include <QtGlobal>

void ChooseScreenScaling()
{
    // The window sees the screen's own DPI at pixel ratio 1 and follows its
    // rules; the pictures are drawn for every such DPI.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", QByteArrayLiteral("0"));
}
