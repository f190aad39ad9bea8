#include "platform/LibraryLoader.h"

#include <windows.h>

#include <filesystem>
#include <utility>

#include "base/Utf8Text.h"
#include "platform/WindowsError_win.h"
#include "platform/FileTrust.h"

namespace fs = std::filesystem;

namespace {

// Whether the module the loader gave is the file that was judged (volume and
// file index): a module of that path loaded before, from another file, would
// be handed back instead of reading the file.
bool IsFile(HMODULE module, const TrustedFileStatus& status)
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return false;
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        if (name.size() > 32768)
            return false;
        name.resize(name.size() * 2);
    }
    HANDLE file = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    const unsigned long long index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return read && info.dwVolumeSerialNumber == status.device && index == status.inode;
}

}  // namespace

LibraryHandle LibraryHandle::Open(const std::string& path)
{
    LibraryHandle library;
    if (path.empty()) {
        library.error_ = "empty library path";
        return library;
    }
    // A bare or relative name would be looked up in the search path or the
    // working folder: not the file anyone checked. "C:x.dll" and "\x.dll"
    // are relative too (to a drive's working folder, to the working drive).
    const fs::path file = fs::path(Utf8ToWide(path)).make_preferred();
    if (!file.is_absolute()) {
        library.refused_ = true;
        library.error_ = "refused: \"" + path + "\" is not an absolute path";
        return library;
    }
    // The loader runs the library's code at once: a file someone else can
    // change is never handed to it. The judged file stays open, shared for
    // reading only, until the library is closed: it cannot be swapped or
    // changed between the check and the load.
    TrustedFile trusted = OpenTrustedFile(file, TrustScope::User);
    if (!trusted.why.empty()) {
        library.refused_ = true;
        library.error_ = "refused: " + trusted.why;
        return library;
    }
    if (!trusted.fd) {
        library.error_ = path + ": cannot open the library file: " + WindowsErrorText(ERROR_FILE_NOT_FOUND);
        return library;
    }
    // Its dependencies come from its own folder and System32 only, never
    // from the working folder or PATH.
    HMODULE module =
        ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        library.error_ = path + ": " + WindowsErrorText(::GetLastError());
        return library;
    }
    if (!IsFile(module, trusted.status)) {
        ::FreeLibrary(module);
        library.error_ = "\"" + path + "\": the loader did not load the file that was checked";
        return library;
    }
    library.handle_ = module;
    library.file_ = std::move(trusted.fd);
    return library;
}

void* LibraryHandle::Symbol(const char* name) const
{
    if (!handle_)
        return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void LibraryHandle::Close()
{
    if (handle_)
        ::FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
    file_.Close();
}
