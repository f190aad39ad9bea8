#include "app/Quillet.h"
#include "app/ScreenScaling.h"

#include <QApplication>

#include <clocale>

#include "app/QtUiPort.h"
#include "app/QuilletDlg.h"
#include "app/ScreenReport.h"
#include "app/WindowStyle.h"
#include "session/UiPort.h"
#include "resources/Bitmaps.h"
#include "resources/QuilletResources.h"

CQuilletiApp::CQuilletiApp(int& argc, char** argv)
{
    ChooseScreenScaling();
    app_ = std::make_unique<QApplication>(argc, argv);
    // The toolkit switches the process to the user's locale; numbers on the
    // wire (SOAP doubles, application IDs) must keep the C notation.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setApplicationVersion(QString::fromUtf8(QUILLET_PROGRAM_VERSION));
    // The toolkit's plain style, the same on every desktop.
    if (QStyle* style = CreateWindowStyle())
        QApplication::setStyle(style);
    InitQuilletResources();
    QApplication::setWindowIcon(ApplicationIcon());
    ui_ = std::make_unique<QtUiPort>();
    SetUi(ui_.get());
}

CQuilletiApp::~CQuilletiApp()
{
    SetUi(nullptr);
}

int CQuilletiApp::Run()
{
    CQuilletiDlg window;
    if (ScreenReportRequested())
        ReportScreenAndQuit(window);
    window.exec();
    return 0;
}
