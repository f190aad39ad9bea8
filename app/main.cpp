// Program entry. The one option, --check-tokens, prints the token check and
// ends; anything else on the command line is ignored.
#include "app/FirstFrameReport.h"
#include "app/Quillet.h"
#include "app/TokenCheckCommand.h"
#include "platform/CoreDumps.h"

int main(int argc, char** argv)
{
    // Before any secret is typed or any module loaded.
    KeepSecretsOutOfCoreDumps();
    if (argc == 2 && CheckTokensOption == argv[1])
        return RunTokenCheckCommand();  // no window, no display needed
    CQuilletiApp app(argc, argv);
    if (FirstFrameReportRequested())
        QuitAfterFirstFrame();
    return app.Run();
}
