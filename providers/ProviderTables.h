#pragma once
// Both systems' module tables (providers/ProviderCatalogue.cpp), from which
// each system's file picks its ProviderModuleMap.
#include "providers/ProviderCatalogue.h"

const ProviderMap& WindowsProviderTable();  // the DLL names the vendors install on Windows
const ProviderMap& LinuxProviderTable();    // the same modules in Linux form
