/*
 * Derives the service, version-file and update URLs from one of three base URLs, and strips the
 * server selector off an application ID, selecting the server in the process-wide profile on the
 * way.
 */
#include "service/ServerProfile.h"

void ServerProfile::SelectServer(char selector)
{
    const std::string& base = selector == '#' ? InternalBaseUrl
                            : selector == '$' ? TestBaseUrl
                                              : ProductionBaseUrl;
    ServiceEndpoint = base + ServiceEndpointPath;
    VersionFileUrl = base + VersionFileDirectory + QUILLET_VERSION_FILE_NAME + ".txt";
    UpdateUrl = base + UpdatePath;
}

ServerProfile& TheServerProfile()
{
    static ServerProfile profile;
    return profile;
}

std::string SplitServerPrefix(const std::string& applicationId)
{
    if (applicationId.empty())
        return {};
    const char selector = applicationId.front();
    // Selection comes before the prefix check, so an ID with no prefix also resets every URL to
    // production.
    TheServerProfile().SelectServer(selector);
    if (selector != '#' && selector != '$')
        return applicationId;
    // As strtok with the selector as the only delimiter: skip leading
    // selectors, stop at the next one.
    const auto begin = applicationId.find_first_not_of(selector);
    if (begin == std::string::npos)
        return {};
    // For "$$abc$def", begin is 2 and end is 5, which gives "abc".
    const auto end = applicationId.find(selector, begin);
    return applicationId.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}
