#include "app/FirstFrameReport.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>

#include "app/QuilletDlg.h"

bool FirstFrameReportRequested()
{
    return qEnvironmentVariable("QUILLET_QUIT_AFTER_FIRST_FRAME") == QLatin1String("1");
}

namespace {

class FirstFrameWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            if (auto* window = qobject_cast<CQuilletiDlg*>(watched)) {
                seen_ = true;
                // The top-level paints first; the frame is complete and handed
                // to the display once this paint pass returns to the loop.
                QTimer::singleShot(0, window, [window] {
                    std::fputs("first frame\n", stdout);
                    std::fflush(stdout);
                    window->EndProgram();
                });
            }
        }
        return false;
    }

private:
    bool seen_ = false;
};

}  // namespace

void QuitAfterFirstFrame()
{
    qApp->installEventFilter(new FirstFrameWatch(qApp));
}
