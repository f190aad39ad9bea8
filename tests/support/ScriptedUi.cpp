/*
 * Implements the scripted UiPort with every call under mutex_, so worker threads and the test
 * thread can interleave. Questions and save dialogs take the front of their queue and fall back to
 * No or cancel when it is empty. Messages, questions and URLs are appended to records that the
 * getters return as copies.
 */
#include "tests/support/ScriptedUi.h"

ScriptedUi::ScriptedUi()
{
    SetUi(this);
}

ScriptedUi::~ScriptedUi()
{
    // Uninstalls only while it is still the installed port, so a port installed later stays in
    // place.
    if (&Ui() == this)
        SetUi(nullptr);
}

void ScriptedUi::QueueAnswer(bool yes)
{
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
}

void ScriptedUi::QueueSaveFileName(std::optional<std::string> path)
{
    std::lock_guard lock(mutex_);
    saveNames_.push_back(std::move(path));
}

void ScriptedUi::SetOpenUrlResult(bool ok)
{
    std::lock_guard lock(mutex_);
    openUrlResult_ = ok;
}

std::vector<ScriptedUi::Message> ScriptedUi::Messages() const
{
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> ScriptedUi::Texts() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const Message& m : messages_)
        texts.push_back(m.text);
    return texts;
}

std::vector<std::string> ScriptedUi::OpenedUrls() const
{
    std::lock_guard lock(mutex_);
    return urls_;
}

int ScriptedUi::QuestionsAsked() const
{
    std::lock_guard lock(mutex_);
    return questions_;
}

void ScriptedUi::Clear()
{
    std::lock_guard lock(mutex_);
    messages_.clear();
    urls_.clear();
    // Queued answers, save names and the OpenUrl result survive Clear.
    questions_ = 0;
}

void ScriptedUi::ShowMessage(const std::string& text, MessageIcon icon)
{
    std::lock_guard lock(mutex_);
    messages_.push_back({text, icon});
}

bool ScriptedUi::AskYesNo(const std::string& text)
{
    std::lock_guard lock(mutex_);
    messages_.push_back({text, MessageIcon::Question});
    ++questions_;
    if (answers_.empty())
        return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

// The title, name and filter are ignored and nothing is recorded, so save dialogs show up neither
// in Messages() nor in QuestionsAsked().
std::optional<std::string> ScriptedUi::AskSaveFileName(const std::string&, const std::string&, const std::string&)
{
    std::lock_guard lock(mutex_);
    if (saveNames_.empty())
        return std::nullopt;
    auto name = saveNames_.front();
    saveNames_.pop_front();
    return name;
}

bool ScriptedUi::OpenUrl(const std::string& url)
{
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
    return openUrlResult_;
}
