#pragma once
// One fuzz input as the contents of up to four provider files (separated by a
// line "%%%"), written to a private directory and read back through the
// registry and the provider listing's registry source. Every module the
// listing would try must be an absolute path ending in the supported
// provider's module file; names are bounded and listed once.
#include <cstddef>
#include <cstdint>

void RunProviderRegistryInput(const std::uint8_t* data, std::size_t size);
