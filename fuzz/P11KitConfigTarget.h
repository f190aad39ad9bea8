#pragma once
// One fuzz input as a p11-kit module file of the package folder, optionally
// followed (after a line "%%%") by the system folder's file of the same
// name, and optionally (after a second "%%%") by p11-kit's global
// pkcs11.conf. The program's reading of that configuration
// (platform/P11KitModules.h) must be p11-kit's own: the configuration is
// readable for both or for neither, the same module (name, library,
// x-quillet-provider) is used, and a library p11-kit cannot load is the one
// the program names.
//
// p11-kit loads (without initialising) whatever library the input names:
// run campaigns of this target only in a throwaway environment. Inputs that
// would make p11-kit start a remote module's command are skipped.
#include <cstddef>
#include <cstdint>

void RunP11KitConfigInput(const std::uint8_t* data, std::size_t size);
