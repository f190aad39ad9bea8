#pragma once
// The two service calls the key-generation worker makes after the request is
// built: the certificate download and the download confirmation. By default
// they are the service wrappers; tests may put other steps in.
#include <functional>
#include <optional>
#include <string>

struct DownloadSteps {
    std::function<std::optional<std::string>()> DownloadCertificate;
    std::function<std::string()> DownloadConfirmation;
};

const DownloadSteps& CurrentDownloadSteps();

// Test seam; steps with empty functions restore the service wrappers.
void SetDownloadSteps(DownloadSteps steps);
