#pragma once
// A user-interface port for tests: records every message and question and
// answers questions and save dialogs from queues prepared by the test.
// It installs itself when made and puts the silent port back when it goes.
// Safe to call from a worker thread.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/UiPort.h"

class ScriptedUi final : public UiPort {
public:
    struct Message {
        std::string text;
        MessageIcon icon;
        bool operator==(const Message&) const = default;
    };

    ScriptedUi();   // installs itself
    ~ScriptedUi();  // restores the silent port

    // Answers for the next questions, in order; without one, No.
    void QueueAnswer(bool yes);
    // Answers for the next save dialogs; std::nullopt cancels; without one, cancel.
    void QueueSaveFileName(std::optional<std::string> path);
    // What OpenUrl reports.
    void SetOpenUrlResult(bool ok);

    // Everything shown, in order: messages with their icon, questions with
    // MessageIcon::Question.
    std::vector<Message> Messages() const;
    std::vector<std::string> Texts() const;  // the texts only
    std::vector<std::string> OpenedUrls() const;
    int QuestionsAsked() const;
    void Clear();

    void ShowMessage(const std::string& text, MessageIcon icon) override;
    bool AskYesNo(const std::string& text) override;
    std::optional<std::string> AskSaveFileName(const std::string& title, const std::string& suggestedName,
                                               const std::string& filter) override;
    bool OpenUrl(const std::string& url) override;

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<std::string> urls_;
    std::deque<bool> answers_;
    std::deque<std::optional<std::string>> saveNames_;
    int questions_ = 0;
    bool openUrlResult_ = true;
};
