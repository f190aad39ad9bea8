#pragma once
// Writing a file that holds a secret (the PKCS#12 file): only the current
// user may read or write it, from the moment it exists.
#include <cstdint>
#include <string>
#include <vector>

// Puts bytes at path (a UTF-8 path), whole or not at all: they go to a new
// file beside the target (created new, never through something already
// there), owner-only, are flushed to the disk and read back and compared,
// and only then does that file take the target's place. An existing file at
// path is replaced, never written into. On failure nothing is left behind,
// the target is as it was, and error says why.
bool ReplaceWithPrivateFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                            std::string& error);
