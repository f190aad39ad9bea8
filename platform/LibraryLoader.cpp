#include "platform/LibraryLoader.h"

#include "platform/FileTrust.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>
#include <vector>

LibraryHandle::~LibraryHandle()
{
    Close();
}

LibraryHandle::LibraryHandle(LibraryHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)), refused_(other.refused_)
{
}

LibraryHandle& LibraryHandle::operator=(LibraryHandle&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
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
    // or the working directory: not the file anyone checked.
    if (path.front() != '/') {
        library.refused_ = true;
        library.error_ = "refused: \"" + path + "\" is not an absolute path";
        return library;
    }
    // The loader runs the library's code at once: a file someone else can
    // change is never handed to it. The provider sources apply the stricter
    // rule (root only) to system registrations before they get here.
    if (std::string why = UntrustedReason(path, TrustScope::User); !why.empty()) {
        library.refused_ = true;
        library.error_ = "refused: " + why;
        return library;
    }
    // RTLD_LOCAL: two vendors' modules export the same C_ names.
    library.handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle_) {
        const char* why = ::dlerror();
        library.error_ = why ? why : "unknown loader error";
    }
    return library;
}

void* LibraryHandle::Symbol(const char* name) const
{
    if (!handle_)
        return nullptr;
    ::dlerror();
    return ::dlsym(handle_, name);
}

void LibraryHandle::Close()
{
    if (handle_)
        ::dlclose(std::exchange(handle_, nullptr));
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
