#include "platform/P11KitModules.h"

// No p11-kit on Windows: nothing is registered there, and that is no fault.
P11KitListing RegisteredP11KitModules(const P11KitPaths&)
{
    P11KitListing listing;
    listing.available = true;
    return listing;
}

std::filesystem::path P11KitUserModulesFolder(const P11KitPaths&)
{
    return {};
}
