#pragma once
// Where the supported providers' vendors put their PKCS#11 module on Linux:
// install paths their Linux packages use and the module file names by which
// a module registered with p11-kit is recognised. Kept as data; each row says
// where it came from in VendorModules_unix.cpp. On Windows the table is
// empty: the registry alone says where modules lie there.
#include <string>
#include <vector>

struct VendorModule {
    std::wstring provider;  // one of the supported provider names
    std::string module;     // an absolute install path, or a bare file name
};

// In table order; a provider may have several rows, and a provider whose
// Linux module is not known has none.
const std::vector<VendorModule>& VendorModuleTable();

// The absolute install paths of the table, in table order.
std::vector<VendorModule> VendorInstallPaths(const std::vector<VendorModule>& table = VendorModuleTable());

// The provider whose Linux module has this file name (the last part of
// path), the first in table order; empty text when none has.
std::wstring ProviderForModuleFile(const std::string& path, const std::vector<VendorModule>& table = VendorModuleTable());
