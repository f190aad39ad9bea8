#include "token/DownloadSteps.h"

#include "log/Log.h"

#if __has_include("service/DownloadCalls.h")
#include "service/DownloadCalls.h"
#define QUILLET_HAVE_DOWNLOAD_CALLS 1
#endif

namespace {

DownloadSteps ServiceSteps()
{
#ifdef QUILLET_HAVE_DOWNLOAD_CALLS
    return {[] { return CallDownloadCertificate(); }, [] { return CallDownloadConfirmation(); }};
#else
    return {[]() -> std::optional<std::string> {
                LogError("Certificate download is not available in this build\n");
                return std::nullopt;
            },
            [] { return std::string(); }};
#endif
}

DownloadSteps& Steps()
{
    static DownloadSteps steps = ServiceSteps();
    return steps;
}

}  // namespace

const DownloadSteps& CurrentDownloadSteps()
{
    return Steps();
}

void SetDownloadSteps(DownloadSteps steps)
{
    DownloadSteps defaults = ServiceSteps();
    Steps().DownloadCertificate = steps.DownloadCertificate ? steps.DownloadCertificate : defaults.DownloadCertificate;
    Steps().DownloadConfirmation =
        steps.DownloadConfirmation ? steps.DownloadConfirmation : defaults.DownloadConfirmation;
}
