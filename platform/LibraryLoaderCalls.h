#pragma once
// The system's own loader under LibraryLoader.cpp, one per OS
// (LibraryLoader_unix.cpp, LibraryLoader_win.cpp).
#include <filesystem>
#include <string>

#include "base/FileDescriptor.h"
#include "platform/FileTrust.h"

// The file a UTF-8 library path names, in the system's own form.
std::filesystem::path LibraryFile(const std::string& path);

// The loader's words for a library file that does not exist.
std::string MissingLibraryText();

struct LoadedLibrary {
    void* Handle = nullptr;  // the loader's handle; null when it failed
    FileDescriptor File;     // kept open while the library is loaded
    std::string Error;       // why it failed
};

// Loads the judged file (trusted, opened from file) so that the library
// loaded is that file; path, as the caller gave it, names it in errors.
LoadedLibrary LoadTrustedFile(const std::string& path, const std::filesystem::path& file, TrustedFile trusted);

void* FindLibrarySymbol(void* handle, const char* name);
void UnloadLibrary(void* handle);
