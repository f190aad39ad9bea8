// The pictures drawn ahead of time for the Windows build: the real window,
// driven through its screens at every screen scale, asks for nothing the
// list leaves out, and each PNG file the tool writes is the SVG drawing of
// the Linux image store, pixel for pixel.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "app/ControlIds.h"
#include "app/QuilletDlg.h"
#include "app/ScreenDpi.h"
#include "prerender/PictureList.h"
#include "resources/ImageRequests.h"
#include "resources/ImageStore.h"
#include "resources/RasterName.h"
#include "session/EnrolmentSession.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"

namespace {

constexpr char kRecordVar[] = "QUILLET_RECORD_PICTURES";  // child run: file to write
constexpr char kDpiVar[] = "QUILLET_RECORD_DPI";

QString Describe(const PictureRequest& p)
{
    return QStringLiteral("%1 %2x%3 @%4").arg(p.path).arg(p.size.width()).arg(p.size.height()).arg(p.ratio);
}

// Runs action on the next modal dialog, giving up after five seconds.
void OnNextModal(std::function<void(QWidget*)> action, int attempts = 500)
{
    QTimer::singleShot(10, [action, attempts] {
        if (QWidget* modal = QApplication::activeModalWidget())
            action(modal);
        else if (attempts > 0)
            OnNextModal(action, attempts - 1);
    });
}

// Opens the window at a layout DPI and takes it through every picture it
// shows: the login screen, the confirmation screen after a login (the step
// indicators move on), Download and Reject in both looks, the locked
// controls, the final screen, and the about and terms dialogs. The ratio is
// the screen's (QT_SCALE_FACTOR in a child run).
std::set<PictureRequest> DriveWindow(int dpi)
{
    std::set<PictureRequest> seen;
    SetImageRequestHook([&seen](const QString& path, QSize size, qreal ratio) { seen.insert({path, size, ratio}); });
    ResetSession();
    SetScreenDpiOverride(dpi);
    {
        ScriptedUi ui;
        CQuilletiDlg window;
        window.show();
        window.grab();
        // What the login flow does once the details have come.
        window.ShowConfirmationScreen(true);
        window.SetImage(ctl::Step1Image, bmp::Step1Done);
        window.SetImage(ctl::Step2Image, bmp::Step2Current);
        for (bool usable : {true, false}) {
            window.SetDownloadUsable(usable);
            window.SetRejectUsable(usable);
            window.grab();
        }
        window.LockWorkflowControls();
        window.grab();
        window.ShowFinalScreen();
        window.grab();
        for (auto command : {&CQuilletiDlg::AboutCommand, &CQuilletiDlg::ReadMoreCommand}) {
            OnNextModal([](QWidget* dialog) {
                dialog->grab();
                dialog->close();
            });
            (window.*command)();
        }
    }
    SetScreenDpiOverride(std::nullopt);
    SetImageRequestHook({});
    return seen;
}

std::set<PictureRequest> ReadRecord(const std::string& file)
{
    std::set<PictureRequest> seen;
    std::ifstream in(file);
    std::string path;
    int w = 0, h = 0;
    double ratio = 0;
    while (in >> path >> w >> h >> ratio)
        seen.insert({QString::fromStdString(path), QSize(w, h), ratio});
    return seen;
}

// The toolkit's ratio for QT_SCALE_FACTOR is a double parsed back from text;
// the files are found by the ratio's five-digit name, so compare by that.
std::set<QString> Names(const std::set<PictureRequest>& pictures)
{
    std::set<QString> names;
    for (const PictureRequest& p : pictures)
        names.insert(RasterName(p.path, p.size, p.ratio));
    return names;
}

// First, in a fresh process like the tool's: drawn after the window test
// below, the logo's text (164 at 180x37, ratios 1.25 to 2) came out a few
// pixels different, so the comparison must not follow it.
TEST(PrerenderedPictures, EachFileIsTheSvgDrawing)
{
    const char* binaryDir = std::getenv("QUILLET_BINARY_DIR");
    ASSERT_NE(binaryDir, nullptr);
    TempDir out("pictures");
    const std::string log = (out.path() / "tool.txt").string();
    ASSERT_EQ(RunProgram({std::string(binaryDir) + "/prerender/quillet-prerender", (out.path() / "set").string()}, log), 0)
        << std::ifstream(log).rdbuf();
    const QDir set(QString::fromStdString((out.path() / "set").string()));

    QFile qrc(set.filePath(QStringLiteral("quillet.qrc")));
    ASSERT_TRUE(qrc.open(QIODevice::ReadOnly));
    const QString listing = QString::fromUtf8(qrc.readAll());
    EXPECT_TRUE(listing.contains(QLatin1String("<qresource prefix=\"/quillet\">")));

    const std::set<PictureRequest> pictures = PicturesToDraw();
    EXPECT_EQ(set.entryList({QStringLiteral("*.png")}, QDir::Files).size() +
                  QDir(set.filePath(QStringLiteral("bitmaps"))).entryList({QStringLiteral("*.png")}).size() +
                  QDir(set.filePath(QStringLiteral("icons"))).entryList({QStringLiteral("*.png")}).size(),
              qsizetype(pictures.size()))
        << "a file for each picture and nothing else";
    for (const PictureRequest& p : pictures) {
        SCOPED_TRACE(Describe(p).toStdString());
        const QString name = RasterName(p.path, p.size, p.ratio);
        EXPECT_TRUE(listing.contains(QStringLiteral("<file>%1</file>").arg(name)));
        const QImage file(set.filePath(name));
        ASSERT_FALSE(file.isNull());
        const QImage drawn = StoredImage(p.path, p.size, p.ratio).toImage();
        ASSERT_EQ(file.size(), drawn.size());
        // PNG keeps unpremultiplied colour; both sides in the store's format.
        EXPECT_TRUE(file.convertToFormat(drawn.format()) == drawn) << "pixels differ";
    }
}

// A child run of this program records one scale (ratio from QT_SCALE_FACTOR).
TEST(PrerenderedPictures, RecordOneScale)
{
    const char* out = std::getenv(kRecordVar);
    if (!out)
        GTEST_SKIP() << "runs as a child of WindowAsksOnlyForListedPicturesAtEveryScale";
    std::ofstream file(out);
    for (const PictureRequest& p : DriveWindow(std::atoi(std::getenv(kDpiVar))))
        file << p.path.toStdString() << ' ' << p.size.width() << ' ' << p.size.height() << ' '
             << QString::number(p.ratio, 'g', 17).toStdString() << '\n';
}

TEST(PrerenderedPictures, WindowAsksOnlyForListedPicturesAtEveryScale)
{
    const std::set<QString> listed = Names(PicturesToDraw());
    TempDir dir("record");
    int ratioOneScales = 0;
    for (const ScreenScale& scale : ScreenScales()) {
        SCOPED_TRACE(QStringLiteral("DPI %1, ratio %2").arg(scale.dpi).arg(scale.ratio).toStdString());
        std::set<PictureRequest> asked;
        if (scale.ratio == 1.0) {
            asked = DriveWindow(scale.dpi);
            ++ratioOneScales;
        } else {
            const std::string record = (dir.path() / "record.txt").string();
            const std::string log = (dir.path() / "child.txt").string();
            setenv(kRecordVar, record.c_str(), 1);
            setenv(kDpiVar, std::to_string(scale.dpi).c_str(), 1);
            setenv("QT_SCALE_FACTOR", QString::number(scale.ratio, 'g', 17).toUtf8().constData(), 1);
            const int status = RunProgram({QCoreApplication::applicationFilePath().toStdString(),
                                           "--gtest_filter=PrerenderedPictures.RecordOneScale"},
                                          log);
            unsetenv(kRecordVar);
            unsetenv(kDpiVar);
            unsetenv("QT_SCALE_FACTOR");
            ASSERT_EQ(status, 0) << std::ifstream(log).rdbuf();
            asked = ReadRecord(record);
        }
        // The window icon is asked for by the window system (not offscreen).
        std::erase_if(asked, [](const PictureRequest& p) { return p.path.contains(QLatin1String("/icons/")); });
        ASSERT_FALSE(asked.empty());
        for (const PictureRequest& p : asked) {
            EXPECT_TRUE(listed.count(RasterName(p.path, p.size, p.ratio))) << "not drawn ahead: " << Describe(p).toStdString();
            EXPECT_EQ(QString::number(p.ratio, 'g', 5), QString::number(scale.ratio, 'g', 5)) << Describe(p).toStdString();
        }
    }
    EXPECT_GT(ratioOneScales, 1);
}

}  // namespace
