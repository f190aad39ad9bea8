/*
 * Gives Windows an empty vendor module table, made once on first call.
 */
#include "providers/VendorModules.h"

const std::vector<VendorModule>& VendorModuleTable()
{
    static const std::vector<VendorModule> none;
    return none;
}
