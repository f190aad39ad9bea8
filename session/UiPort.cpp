/*
 * Routes user interaction through a swappable UiPort; until SetUi installs one, a silent fallback
 * logs messages and questions as warnings, answers no and declines every file or link request.
 */
#include "session/UiPort.h"

#include <atomic>

#include "log/Log.h"

namespace {

class SilentUi final : public UiPort {
public:
    void ShowMessage(const std::string& text, MessageIcon) override { LogWarnText(text + "\n"); }
    bool AskYesNo(const std::string& text) override
    {
        LogWarnText(text + "\n");
        return false;
    }
    std::optional<std::string> AskSaveFileName(const std::string&, const std::string&,
                                               const std::string&) override
    {
        return std::nullopt;
    }
    bool OpenUrl(const std::string&) override { return false; }
};

SilentUi g_silent;
std::atomic<UiPort*> g_port{&g_silent};

}  // namespace

UiPort& Ui()
{
    return *g_port.load();
}

void SetUi(UiPort* port)
{
    // nullptr restores the silent fallback, so Ui() never dereferences null.
    g_port.store(port ? port : &g_silent);
}
