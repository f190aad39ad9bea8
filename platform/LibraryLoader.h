#pragma once
// Loading shared libraries (the vendors' PKCS#11 modules) and finding their
// symbols. Only absolute paths are loaded (a bare name would search the
// loader's path), and only files nobody but root or this user can change
// (platform/FileTrust.h). The file is opened once, judged by its
// descriptor, and the loader is given that descriptor (/proc/self/fd/N), so
// that the library loaded is the file judged even when the path is changed
// in between. On Windows the judged file is held open without write or
// delete sharing while LoadLibraryExW loads it by its full path, with its
// dependencies looked for only in its own folder and System32 (never the
// working folder or PATH); the loaded module's file is compared with the
// judged one. The handle closes the library when it goes out of scope; a
// module that must stay loaded for the rest of the process is handed to
// KeepLoadedUntilExit.
#include <string>

#include "base/FileDescriptor.h"

class LibraryHandle {
public:
    LibraryHandle() = default;
    ~LibraryHandle();
    LibraryHandle(LibraryHandle&& other) noexcept;
    LibraryHandle& operator=(LibraryHandle&& other) noexcept;
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;

    // Loads the library at path (UTF-8), with RTLD_NOW | RTLD_LOCAL on Linux. Loading
    // the same path twice gives the same library; the loader counts the
    // references. On failure the handle is empty and error() tells why;
    // refused() says the file was not even handed to the loader (a relative
    // path, or a file others can change).
    static LibraryHandle Open(const std::string& path);

    explicit operator bool() const { return handle_ != nullptr; }
    void* Symbol(const char* name) const;
    const std::string& error() const { return error_; }
    bool refused() const { return refused_; }

    // Closes now (drops this reference).
    void Close();

    // The loader's handle: equal for two loads of the same library.
    void* native() const { return handle_; }

private:
    void* handle_ = nullptr;
    // The descriptor the library was loaded through: the Linux loader knows
    // the library by its /proc/self/fd name, which must not be reused while
    // it is loaded; on Windows it keeps the file from being changed.
    FileDescriptor file_;
    std::string error_;
    bool refused_ = false;
};

// Keeps the library loaded until the process ends: initialised PKCS#11
// modules are never unloaded behind their back. One reference per library is
// kept; a further one handed in is dropped.
void KeepLoadedUntilExit(LibraryHandle&& library);
