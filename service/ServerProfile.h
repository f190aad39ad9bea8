#pragma once
// Which of the authority's three servers the client talks to, and the URLs
// derived from that choice. The application ID's first character selects the
// server at each login: '#' the internal server, '$' the test server, anything
// else production. The service endpoint that the calls use is fixed by the
// first call of the process (see ServiceProxy.h); the version-file and update
// URLs follow every selection.
#include <string>

// The paths below the selected base URL.
inline constexpr const char* ServiceEndpointPath = "/DownloadCertService/TavrinDWCFService.svc";
inline constexpr const char* VersionFileDirectory = "/Quillet/Latest/";
inline constexpr const char* UpdatePath = "/downloads/Quillet/Quillet.exe";

enum class ServerKind { Internal, Test, Production };

struct ServerProfile {
    std::string InternalBaseUrl = QUILLET_INTERNAL_BASE_URL;
    std::string TestBaseUrl = QUILLET_TEST_BASE_URL;
    std::string ProductionBaseUrl = QUILLET_PRODUCTION_BASE_URL;

    // Empty until a server is selected.
    std::string ServiceEndpoint;
    std::string VersionFileUrl;
    std::string UpdateUrl;

    // '#' internal, '$' test, any other character production. Replaces all
    // three derived URLs.
    void SelectServer(char selector);
};

// The process-wide profile.
ServerProfile& TheServerProfile();

// Selects the server by the first character of the application ID as typed
// and returns the ID without its server prefix: for '#' and '$' the text up to
// the next occurrence of the same character (leading ones skipped, empty when
// nothing follows), otherwise the text unchanged. An empty text selects
// nothing and returns empty text.
std::string SplitServerPrefix(const std::string& applicationId);
