/*
 * Runs the work on a worker thread while a local event loop keeps the GUI thread serving events,
 * then joins the thread and rethrows whatever the work threw.
 */
#include "app/OffGuiThread.h"

#include <QEventLoop>

#include <exception>
#include <thread>

void RunOffGuiThread(const std::function<void()>& work)
{
    QEventLoop loop;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (error)
        std::rethrow_exception(error);
}
