#pragma once
// Shows that the window is still at work while nothing else does: the wait
// cursor over the whole window and a short line of text. It lasts as long as
// the object; the window's message boxes (other windows) keep their cursor.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

class StillWorkingIndicator final : public QObject {
public:
    // `line` goes on `surface` (a child of `window`), centred on `lineCentre`.
    StillWorkingIndicator(QWidget* window, QWidget* surface, const QPoint& lineCentre, const QString& text);
    ~StillWorkingIndicator() override;
    StillWorkingIndicator(const StillWorkingIndicator&) = delete;
    StillWorkingIndicator& operator=(const StillWorkingIndicator&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> shield_;  // transparent, over the whole window, wait cursor
    QPointer<QLabel> line_;
};
