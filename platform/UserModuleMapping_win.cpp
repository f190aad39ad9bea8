/*
 * Gives the user module mapping calls their Windows behaviour: writing and removing always fail
 * with the one message from NotAvailable, and listing returns an empty list.
 */
#include "platform/UserModuleMapping.h"

namespace {

MappingOutcome NotAvailable()
{
    return {false, "user module mappings are not available on Windows", {}};
}

}  // namespace

MappingOutcome WriteUserModuleMapping(const P11KitPaths&, const std::string&, const std::string&, const std::string&)
{
    return NotAvailable();
}

MappingOutcome RemoveUserModuleMapping(const P11KitPaths&, const std::string&)
{
    return NotAvailable();
}

std::vector<UserModuleMapping> UserModuleMappings(const P11KitPaths&)
{
    return {};
}
