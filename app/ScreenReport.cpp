/*
 * Builds a plain-text report of the window's current screen, its title and each visible control of
 * the main window's control table, in the table's order. ReportScreenAndQuit defers that work
 * through a zero-delay timer, so it runs once the event loop processes events; it then prints the
 * report and ends the program.
 */
#include "app/ScreenReport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>

#include <cstdio>

#include "app/ControlTable.h"
#include "app/QuilletDlg.h"

bool ScreenReportRequested()
{
    // Only the exact value "1" turns the report on; any other value, or an unset variable, leaves
    // it off.
    return qEnvironmentVariable("QUILLET_REPORT_SCREEN") == QLatin1String("1");
}

namespace {

const char* ScreenName(CQuilletiDlg::Screen screen)
{
    switch (screen) {
    case CQuilletiDlg::Screen::Login:
        return "login";
    case CQuilletiDlg::Screen::Confirmation:
        return "confirmation";
    case CQuilletiDlg::Screen::Final:
        return "final";
    }
    // Reached only for a value outside the three named screens.
    return "unknown";
}

// One line per entry: line breaks inside a text would split it.
std::string OneLine(const QString& text)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return flat.toStdString();
}

}  // namespace

std::string DescribeScreen(const CQuilletiDlg& window)
{
    std::string out = std::string("screen: ") + ScreenName(window.CurrentScreen()) + "\n";
    out += "title: " + OneLine(window.windowTitle()) + "\n";
    for (const ControlSpec& spec : MainWindowControls()) {
        const QWidget* control = window.Control(spec.id);
        // A control the window does not have, or one that is hidden, gives no line at all.
        if (!control || !control->isVisible())
            continue;
        out += "control " + std::to_string(spec.id);
        // Labels are tried first, then buttons. Other controls print their id alone, and an empty
        // text adds nothing after the id.
        if (const auto* label = qobject_cast<const QLabel*>(control); label && !label->text().isEmpty())
            out += " " + OneLine(label->text());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(control); button && !button->text().isEmpty())
            out += " " + OneLine(button->text());
        out += "\n";
    }
    return out;
}

void ReportScreenAndQuit(CQuilletiDlg& window)
{
    // The window is the context object, so the queued call is dropped if the window is destroyed
    // before it runs.
    QTimer::singleShot(0, &window, [&window] {
        const std::string report = DescribeScreen(window);
        std::fputs(report.c_str(), stdout);
        std::fflush(stdout);
        window.EndProgram();
    });
}
