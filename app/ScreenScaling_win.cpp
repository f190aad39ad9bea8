/*
 * On Windows, rounds the display scale down (RoundPreferFloor), unless the user's environment
 * already sets the rounding policy.
 */
#include "app/ScreenScaling.h"

#include <QGuiApplication>

void ChooseScreenScaling()
{
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR_ROUNDING_POLICY"))
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
}
