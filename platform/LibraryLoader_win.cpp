#include <windows.h>

#include <filesystem>
#include <utility>

#include "base/Utf8Text.h"
#include "platform/LibraryLoaderCalls.h"
#include "platform/WindowsError_win.h"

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

fs::path LibraryFile(const std::string& path)
{
    return fs::path(Utf8ToWide(path)).make_preferred();
}

std::string MissingLibraryText()
{
    return "cannot open the library file: " + WindowsErrorText(ERROR_FILE_NOT_FOUND);
}

// The judged file stays open, shared for reading only, until the library is
// closed: it cannot be swapped or changed between the check and the load.
LoadedLibrary LoadTrustedFile(const std::string& path, const fs::path& file, TrustedFile trusted)
{
    LoadedLibrary library;
    // Its dependencies come from its own folder and System32 only, never
    // from the working folder or PATH.
    HMODULE module =
        ::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        library.Error = path + ": " + WindowsErrorText(::GetLastError());
        return library;
    }
    if (!IsFile(module, trusted.status)) {
        ::FreeLibrary(module);
        library.Error = "\"" + path + "\": the loader did not load the file that was checked";
        return library;
    }
    library.Handle = module;
    library.File = std::move(trusted.fd);
    return library;
}

void* FindLibrarySymbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}

void UnloadLibrary(void* handle)
{
    ::FreeLibrary(static_cast<HMODULE>(handle));
}
