// The window on a Windows screen of more than 96 DPI (offscreen, a screen of
// the DPI in QUILLET_TEST_SCREEN_DPI whose base is Windows' 96): the program's
// scaling choice is made before the application object, as the program makes
// it, and the window then sees the screen's own DPI at pixel ratio 1, lays
// itself out by its rules for that DPI and finds every picture it asks for
// among those drawn at build time (a custom scale such as 110 % included).
#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

TEST(ScreenScaling, TheWindowFollowsTheScreensDpiAtPixelRatioOneWithEveryPictureDrawn)
{
    const int dpi = ScreenDpi();
    SCOPED_TRACE("screen of " + std::to_string(dpi) + " DPI");
    EXPECT_EQ(QueryScreenDpi(), dpi);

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

    EXPECT_EQ(window.devicePixelRatioF(), 1.0);
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    // The controls sit where the rules for this DPI put them.
    for (int id : {ctl::Login, ctl::Download, ctl::ProviderList}) {
        if (const auto rect = RelayoutRect(dpi, id)) {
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
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=screen.json"));
    ChooseScreenScaling();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
