/*
 * Keeps one shared pair of download steps, first set to the service calls; SetDownloadSteps
 * replaces them and CurrentDownloadSteps returns them by reference.
 */
#include "token/DownloadSteps.h"

#include "service/DownloadCalls.h"

namespace {

DownloadSteps ServiceSteps()
{
    return {[] { return CallDownloadCertificate(); }, [] { return CallDownloadConfirmation(); }};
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
    // Each field falls back on its own: an empty certificate step with a set confirmation restores
    // only the service download.
    Steps().DownloadCertificate = steps.DownloadCertificate ? steps.DownloadCertificate : defaults.DownloadCertificate;
    Steps().DownloadConfirmation =
        steps.DownloadConfirmation ? steps.DownloadConfirmation : defaults.DownloadConfirmation;
}
