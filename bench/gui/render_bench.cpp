// Pictures drawn while the login window sits idle with the cursor blinking
// in the Application ID box, and while 30 characters are typed into it; and
// the part of the window repainted while typing against the box itself. The
// floor is a bare window holding one text box at the same place: it draws no
// pictures and repaints only the box. Pictures are counted by the image
// store's counter, not timed.
//   render_bench [--idle-seconds S]
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

#include "app/ControlIds.h"
#include "app/Quillet.h"
#include "app/QuilletDlg.h"
#include "bench/gui/Measure.h"
#include "bench/gui/PaintWatch.h"
#include "resources/RenderCount.h"

namespace {

void Idle(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void Focus(QWidget& window, QLineEdit& box)
{
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    box.setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
}

void Type30(QLineEdit& box)
{
    const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    for (QChar c : text) {
        const int key = c.toUpper().unicode();  // Qt's key codes for letters and digits
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&box, &down);
        QApplication::sendEvent(&box, &up);
        QApplication::processEvents();
    }
    QApplication::processEvents();
}

struct Figures {
    unsigned long long idleRenders = 0, typingRenders = 0;
    int idleBoxPaints = 0;
    long typingArea = 0, boxArea = 0;
};

// `surface` is what holds the box: the window's client area, or the bare
// window itself.
Figures Measure(QWidget& window, QWidget& surface, QLineEdit& box, double idleSeconds)
{
    Figures f;
    bench::ShowAndPaint(window);
    Focus(window, box);
    bench::PaintWatch boxPaints(&box), surfacePaints(&surface);
    auto before = ImageRenderCount();
    Idle(idleSeconds);
    f.idleRenders = ImageRenderCount() - before;
    f.idleBoxPaints = boxPaints.paints;

    surfacePaints.Reset();
    before = ImageRenderCount();
    Type30(box);
    f.typingRenders = ImageRenderCount() - before;
    f.typingArea = bench::Area(surfacePaints.region);
    f.boxArea = long(box.width()) * box.height();
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CQuilletiApp app(argc, argv);
    const double idle = bench::DoubleOption(argc, argv, "--idle-seconds", 5.0);

    CQuilletiDlg window;
    auto* box = window.ControlAs<QLineEdit>(ctl::ApplicationIdBox);
    if (!box) {
        std::printf("no Application ID box\n");
        return 1;
    }
    const Figures ours = Measure(window, *window.Surface(), *box, idle);
    window.hide();

    QWidget bare;
    bare.resize(window.size());
    QLineEdit bareBox(&bare);
    bareBox.setGeometry(box->geometry());
    const Figures floor = Measure(bare, bare, bareBox, idle);

    std::printf("pictures drawn, idle %.1f s with a blinking cursor (box painted %d times; floor %d)\n", idle,
                ours.idleBoxPaints, floor.idleBoxPaints);
    std::printf("%-44s %10llu     floor %10llu     (goal 0)%s\n", "pictures drawn while idle", ours.idleRenders,
                floor.idleRenders, ours.idleRenders ? "  OVER" : "");
    std::printf("%-44s %10llu     floor %10llu     (goal 0)%s\n", "pictures drawn while typing 30 characters",
                ours.typingRenders, floor.typingRenders, ours.typingRenders ? "  OVER" : "");
    bench::PrintRatio("area repainted under the box while typing", double(ours.typingArea), double(floor.typingArea),
                      "px", 1.0);
    std::printf("%-44s %10ld px\n", "the box itself", ours.boxArea);
    return 0;
}
