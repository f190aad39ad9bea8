#pragma once
// What the workflow needs from the user interface: message boxes captioned
// "Quillet", Yes/No questions, file dialogs and opening web addresses.
// The Qt implementation shows real boxes (on the GUI thread, also when asked
// from a worker); tests install a scripted one.
#include <optional>
#include <string>

enum class MessageIcon { None, Error, Question, Information, Warning };

class UiPort {
public:
    virtual ~UiPort() = default;

    // A modal message with an OK button. Text is UTF-8.
    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;

    // A modal Yes/No question with the question icon; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;

    // The save-as dialog. Returns the chosen path, or nothing when cancelled.
    // filter uses Qt's form, e.g. "PFX files (*.pfx)".
    virtual std::optional<std::string> AskSaveFileName(const std::string& title,
                                                       const std::string& suggestedName,
                                                       const std::string& filter) = 0;

    // Opens a web or mail address with the desktop's default handler.
    virtual bool OpenUrl(const std::string& url) = 0;
};

// The installed port. Until one is installed, a silent port that answers No,
// cancels file dialogs and logs each message.
UiPort& Ui();
void SetUi(UiPort* port);  // nullptr restores the silent port
