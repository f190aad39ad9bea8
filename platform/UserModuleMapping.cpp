/*
 * Builds a mapping's p11-kit name by prefixing MappingNamePrefix, without validating moduleName.
 */
#include "platform/UserModuleMapping.h"

std::string MappingNameFor(const std::string& moduleName)
{
    return MappingNamePrefix + moduleName;
}
