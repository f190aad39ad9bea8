/*
 * Shows a bold, centred label on a given surface and puts a transparent widget with the wait
 * cursor over the whole window, for as long as the object lives. The constructor creates both and
 * installs the object as an event filter on the window. The filter keeps the shield at the
 * window's size on each resize, and the destructor removes the filter and deletes both widgets.
 */
#include "app/StillWorkingIndicator.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

StillWorkingIndicator::StillWorkingIndicator(QWidget* window, QWidget* surface, const QPoint& lineCentre,
                                             const QString& text)
    : window_(window)
{
    line_ = new QLabel(text, surface);
    line_->setObjectName(QStringLiteral("stillWorkingLine"));
    line_->setAlignment(Qt::AlignCenter);
    line_->setAutoFillBackground(true);
    line_->setAccessibleName(text);
    QFont bold = line_->font();
    bold.setBold(true);
    line_->setFont(bold);
    QPalette p = line_->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, QColor(0, 102, 153));
    line_->setPalette(p);
    // Adds 8 pixels on each side and 1 above and below to the text's preferred size.
    const QSize size = line_->sizeHint() + QSize(16, 2);
    // For example, a 100 by 20 box centred on (150, 40) is placed at (100, 30).
    line_->setGeometry(QRect(QPoint(lineCentre.x() - size.width() / 2, lineCentre.y() - size.height() / 2), size));
    line_->show();
    line_->raise();

    // Draws nothing; it only takes the pointer, so that every place of the
    // window shows the wait cursor (the image buttons have cursors of their
    // own beneath it).
    shield_ = new QWidget(window);
    shield_->setObjectName(QStringLiteral("stillWorkingShield"));
    shield_->setCursor(Qt::WaitCursor);
    // The shield is given the window's size once here; later sizes come from the resize filter.
    shield_->setGeometry(window->rect());
    shield_->show();
    shield_->raise();
    window->installEventFilter(this);
}

StillWorkingIndicator::~StillWorkingIndicator()
{
    if (window_)
        window_->removeEventFilter(this);
    // Both are QPointers, so a widget already destroyed with its parent reads as null, and
    // deleting null does nothing.
    delete shield_.data();
    delete line_.data();
}

bool StillWorkingIndicator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Resize && shield_)
        shield_->setGeometry(window_->rect());
    // The event is passed on and never consumed, so the window still handles its own resize.
    return QObject::eventFilter(watched, event);
}
