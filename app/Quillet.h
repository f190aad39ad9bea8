#pragma once
// The application object: runs the start-up sequence and the main window.
#include <memory>

class QApplication;
class QtUiPort;

class CQuilletiApp {
public:
    CQuilletiApp(int& argc, char** argv);
    ~CQuilletiApp();
    CQuilletiApp(const CQuilletiApp&) = delete;
    CQuilletiApp& operator=(const CQuilletiApp&) = delete;

    // Builds the main window, runs it modally and returns when it has
    // closed. The window's end code is not used.
    int Run();

private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QtUiPort> ui_;
};
