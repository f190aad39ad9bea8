#include "platform/LibraryLoader.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/FileTrust.h"
#include "platform/LibraryLoaderCalls.h"

LibraryHandle::~LibraryHandle()
{
    Close();
}

LibraryHandle::LibraryHandle(LibraryHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), file_(std::move(other.file_)), error_(std::move(other.error_)),
      refused_(other.refused_)
{
}

LibraryHandle& LibraryHandle::operator=(LibraryHandle&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        file_ = std::move(other.file_);
        error_ = std::move(other.error_);
        refused_ = other.refused_;
    }
    return *this;
}

LibraryHandle LibraryHandle::Open(const std::string& path)
{
    LibraryHandle library;
    if (path.empty()) {
        library.error_ = "empty library path";
        return library;
    }
    // A bare or relative name would be looked up in the loader's search path
    // or the working folder: not the file anyone checked. On Windows
    // "C:x.dll" and "\x.dll" are relative too (to a drive's working folder,
    // to the working drive).
    const std::filesystem::path file = LibraryFile(path);
    if (!file.is_absolute()) {
        library.refused_ = true;
        library.error_ = "refused: \"" + path + "\" is not an absolute path";
        return library;
    }
    // The loader runs the library's code at once: a file someone else can
    // change is never handed to it. The provider sources apply the stricter
    // rule (root only) to system registrations before they get here.
    TrustedFile trusted = OpenTrustedFile(file, TrustScope::User);
    if (!trusted.why.empty()) {
        library.refused_ = true;
        library.error_ = "refused: " + trusted.why;
        return library;
    }
    if (!trusted.fd) {
        library.error_ = path + ": " + MissingLibraryText();
        return library;
    }
    LoadedLibrary loaded = LoadTrustedFile(path, file, std::move(trusted));
    library.handle_ = loaded.Handle;
    library.file_ = std::move(loaded.File);
    library.error_ = std::move(loaded.Error);
    return library;
}

void* LibraryHandle::Symbol(const char* name) const
{
    return handle_ ? FindLibrarySymbol(handle_, name) : nullptr;
}

void LibraryHandle::Close()
{
    if (handle_)
        UnloadLibrary(std::exchange(handle_, nullptr));
    file_.Close();
}

void KeepLoadedUntilExit(LibraryHandle&& library)
{
    // Deliberately never destroyed: closing modules during static destruction
    // would run their finalisers while other exit handlers may still use them.
    static auto* kept = new std::vector<LibraryHandle>;
    static std::mutex lock;
    std::lock_guard guard(lock);
    if (!library)
        return;
    for (const auto& k : *kept)
        if (k.native() == library.native())
            return;  // already held: the handed-in reference closes here
    kept->push_back(std::move(library));
}
