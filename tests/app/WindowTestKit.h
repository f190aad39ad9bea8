#pragma once
// Small helpers for driving widgets in the GUI tests: real events through
// QApplication, so that event filters see them as they would see the user.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <functional>

namespace kit {

inline void Click(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Each synthetic key gets its own time stamp, as keys from the display do.
inline quint64 NextTimestamp()
{
    static quint64 clock = 1000;
    return ++clock;
}

inline bool KeyDown(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    e.setTimestamp(NextTimestamp());
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

inline void KeyUp(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent e(QEvent::KeyRelease, key, mods, text);
    e.setTimestamp(NextTimestamp());
    QApplication::sendEvent(w, &e);
}

inline void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        const int key = c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode());
        KeyDown(w, key, Qt::NoModifier, QString(c));
        KeyUp(w, key, Qt::NoModifier, QString(c));
    }
}

// Offscreen windows do not change state by themselves; this sets the state
// and delivers what the window manager would report.
inline void ChangeState(QWidget& w, Qt::WindowStates from, Qt::WindowStates to)
{
    w.setWindowState(to);
    QWindowStateChangeEvent e(from);
    QApplication::sendEvent(&w, &e);
}

inline void MinimiseAndRestore(QWidget& w)
{
    ChangeState(w, Qt::WindowNoState, Qt::WindowMinimized);
    ChangeState(w, Qt::WindowMinimized, Qt::WindowNoState);
}

// Runs `action` on the next modal dialog that opens (polling the event loop)
// and gives up after a while so that a missing dialog fails the test instead
// of hanging it.
inline void OnNextModal(std::function<void(QWidget*)> action, int attempts = 500)
{
    QTimer::singleShot(10, [action, attempts] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            action(modal);
        } else if (attempts > 0) {
            OnNextModal(action, attempts - 1);
        }
    });
}

}  // namespace kit
