#include "app/DisplayRadioButton.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// A radio button for assistive technology, checked or not, marked read-only
// and offering no press or toggle action (the stock interface would toggle
// it directly).
class DisplayRadioAccessible final : public QAccessibleWidget {
public:
    explicit DisplayRadioAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::RadioButton) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = Button()->isChecked();
        s.readOnly = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return Button()->text();
        return QAccessibleWidget::text(t);
    }

private:
    const QAbstractButton* Button() const { return static_cast<const QAbstractButton*>(widget()); }
};

QAccessibleInterface* MakeAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(DisplayRadioButton::staticMetaObject.className()) && object->isWidgetType())
        return new DisplayRadioAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

void DisplayRadioButton::InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(MakeAccessible);
        return true;
    }();
    (void)installed;
}

DisplayRadioButton::DisplayRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent)
{
    // The program sets the two one by one; neither clears the other.
    setAutoExclusive(false);
    // Reached with Tab, so that keyboard and screen-reader users hear the
    // type; a click gives it no focus, as it has nothing to offer.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleDescription(QStringLiteral("Shows the token type of the application; it cannot be changed."));
    InstallAccessibility();
}

// Without a press the button never looks pressed and never clicks.
void DisplayRadioButton::mousePressEvent(QMouseEvent* event)
{
    event->ignore();
}

void DisplayRadioButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->ignore();
}

void DisplayRadioButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->ignore();
}

void DisplayRadioButton::keyPressEvent(QKeyEvent* event)
{
    // Space and Select would press it; other keys (Tab, arrows) go on as
    // usual.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) {
        event->ignore();
        return;
    }
    QRadioButton::keyPressEvent(event);
}

void DisplayRadioButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) {
        event->ignore();
        return;
    }
    QRadioButton::keyReleaseEvent(event);
}
