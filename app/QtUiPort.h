#pragma once
// The user-interface port on real Qt dialogs: message boxes captioned
// "Quillet", the save-as dialog and the desktop's URL handler. A call from
// another thread runs on the GUI thread and waits there for the answer (the
// GUI thread must be in an event loop meanwhile).
#include <QObject>

#include "session/UiPort.h"

class QtUiPort final : public QObject, public UiPort {
    Q_OBJECT
public:
    QtUiPort();

    void ShowMessage(const std::string& text, MessageIcon icon) override;
    bool AskYesNo(const std::string& text) override;
    std::optional<std::string> AskSaveFileName(const std::string& title, const std::string& suggestedName,
                                               const std::string& filter) override;
    bool OpenUrl(const std::string& url) override;

private:
    template <typename F>
    auto OnGuiThread(F&& f) -> decltype(f());
};
