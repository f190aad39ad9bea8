// The floor of the start-up benchmark: a bare Qt window of the main window's
// size and place, doing what the program does to report its first frame
// (QUILLET_QUIT_AFTER_FIRST_FRAME=1): print "first frame" once the window has
// painted, then end. With --with-text the window also shows one line of text
// in a label: what any window that shows text pays for fonts (fontconfig's
// set-up, a font loaded, the text shaped and drawn), beside the bare floor.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

class BareWindow : public QWidget {
protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, this, [] {
                std::fputs("first frame\n", stdout);
                std::fflush(stdout);
                QApplication::quit();
            });
        }
        return handled;
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().topLeft());
    window.resize(626, 588);
    if (argc > 1 && std::strcmp(argv[1], "--with-text") == 0)
        (new QLabel(QStringLiteral("Application ID"), &window))->move(20, 20);
    window.show();
    return app.exec();
}
