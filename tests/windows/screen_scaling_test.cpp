// The window on a Windows screen of more than 96 DPI (offscreen, a screen of
// the DPI in QUILLET_TEST_SCREEN_DPI whose base is Windows' 96), with the
// program's scaling choice made before the application object, as the
// program makes it. Up to 174 % the window sees the screen's own DPI at pixel
// ratio 1; from 175 % a whole ratio and the DPI over it. It lays itself out by
// its rules for the DPI it sees; at Windows' own steps every picture it asks
// for was drawn at build time, and at any other scale none is a grey box.
#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/ControlIds.h"
#include "app/ControlTable.h"
#include "app/QuilletDlg.h"
#include "app/ScreenDpi.h"
#include "app/ScreenScaling.h"
#include "resources/ImageRequests.h"
#include "resources/RasterName.h"
#include "session/EnrolmentSession.h"
#include "tests/support/ScriptedUi.h"

namespace {

int ScreenDpi()
{
    const char* text = std::getenv("QUILLET_TEST_SCREEN_DPI");
    return text ? std::atoi(text) : 144;
}

std::string LogText()
{
    std::ifstream in("Log/Quillet.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ScreenScaling, TheWindowSeesADpiItsRulesFitAndEveryPictureIsDrawn)
{
    const int dpi = ScreenDpi();
    SCOPED_TRACE("screen of " + std::to_string(dpi) + " DPI");
    // The scale rounded down unless it is .75 above a whole number.
    const int ratio = int(std::floor(dpi / 96.0 + 0.25));
    const int seen = int(std::lround(double(dpi) / ratio));
    EXPECT_EQ(QueryScreenDpi(), seen);
    const bool windowsStep = dpi % 24 == 0 && dpi <= 192;

    std::vector<std::string> missing;
    SetImageRequestHook([&missing](const QString& path, QSize size, qreal ratio) {
        const QString name = RasterName(path, size, ratio);
        if (name.isEmpty() || !QFile::exists(QString::fromLatin1(kPictureResourcePrefix) + name))
            missing.push_back(QStringLiteral("%1 at %2x%3, ratio %4")
                                  .arg(path)
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(ratio)
                                  .toStdString());
    });
    ResetSession();
    ScriptedUi ui;
    CQuilletiDlg window;
    window.show();
    window.grab();
    window.ShowConfirmationScreen(true);
    window.grab();
    SetImageRequestHook({});

    EXPECT_EQ(window.devicePixelRatioF(), qreal(ratio));
    if (windowsStep)
        EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    EXPECT_EQ(LogText().find("was not drawn"), std::string::npos) << LogText();
    // The controls sit where the rules for the DPI it sees put them.
    for (int id : {ctl::Login, ctl::Download, ctl::ProviderList}) {
        if (const auto rect = RelayoutRect(seen, id)) {
            EXPECT_EQ(window.Control(id)->geometry(), *rect) << "control " << id;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // A screen as Windows shows it at a display scale: its DPI over a base
    // of 96. The file name is relative: the platform's arguments are split at
    // every ':', a drive letter's too.
    {
        std::ofstream screen("screen.json", std::ios::trunc);
        screen << R"({"windowFrameMargins": false, "screens": [{"name": "scaled", "x": 0, "y": 0,)"
               << R"( "width": 2400, "height": 1600, "logicalDpi": )" << ScreenDpi()
               << R"(, "logicalBaseDpi": 96, "dpr": 1}]})";
    }
    std::remove("Log/Quillet.txt");  // only this run's lines
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=screen.json"));
    ChooseScreenScaling();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
