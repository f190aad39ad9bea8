#pragma once
// A radio button that only shows a state the program sets (the token type of
// the application): the subscriber can neither click nor key it into another
// state. It stays an ordinary radio button for screen readers, which read its
// text and whether it is checked.
#include <QRadioButton>

class DisplayRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit DisplayRadioButton(const QString& text, QWidget* parent = nullptr);
    // Install once, before the first screen reader asks: the interface that
    // reports the button as a read-only radio button without press or toggle
    // actions.
    static void InstallAccessibility();

protected:
    // click(), the keyboard and the accessibility press action all end here;
    // setChecked() from the program does not.
    void nextCheckState() override {}
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
