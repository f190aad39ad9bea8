#include "platform/LibraryLoader.h"

#include <mutex>
#include <utility>
#include <vector>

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
