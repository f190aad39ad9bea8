// GoogleTest main for tests that need a QApplication (offscreen in CI). The
// screen scaling is chosen as the program chooses it.
#include <QApplication>
#include <gtest/gtest.h>

#include "app/ScreenScaling.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    ChooseScreenScaling();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
