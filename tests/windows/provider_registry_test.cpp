// The Windows road from the registry's provider list to a loaded module:
// providers written under HKEY_LOCAL_MACHINE (in the wine prefix the tests
// run in), the catalogue's filter, table and path rules, the trust check and
// the loader. A copy of this test program serves as a vendor's module: it
// exports a C_GetFunctionList of its own.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/Utf8Text.h"
#include "platform/LibraryLoader.h"
#include "platform/ModuleIdentity.h"
#include "platform/ProviderRegistry.h"
#include "providers/ProviderLocations.h"
#include "providers/ProviderSources.h"

extern "C" __declspec(dllexport) unsigned long C_GetFunctionList(void** list)
{
    if (list)
        *list = nullptr;
    return 5;  // CKR_GENERAL_ERROR: found, never used as a module
}

namespace fs = std::filesystem;

namespace {

std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path ThisProgram()
{
    std::wstring name(32768, L'\0');
    name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
    return name;
}

// Lets Everyone add files to folder (and so drop a library beside a module).
void LetEveryoneAddFiles(const fs::path& folder)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;OW)(A;;0x1201bf;;;WD)", SDDL_REVISION_1, &descriptor,
        nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    const DWORD error = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
}

class RegistryRoad : public ::testing::Test {
protected:
    static constexpr const wchar_t* ProviderKey = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";

    void SetUp() override
    {
        folder_ = fs::path(L"C:\\") / (L"quillet-registry-" + std::to_wstring(::GetCurrentProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        module_ = folder_ / L"wdpkcs.dll";
        fs::copy_file(ThisProgram(), module_);
    }

    void TearDown() override
    {
        for (const std::wstring& name : written_)
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(ProviderKey) + name).c_str());
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Registers provider name with an "Image Path" of exactly imagePath
    // (NULs and all), as a vendor's installer would.
    void AddProvider(const std::wstring& name, const std::wstring& imagePath)
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProviderKey) + name).c_str(), 0, nullptr, 0,
                                    KEY_WRITE, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        // A provider installed here is not this test's to change or delete.
        if (disposition != REG_CREATED_NEW_KEY) {
            ::RegCloseKey(key);
            FAIL() << WideToUtf8(name) << " is installed here already: run this test in a prefix of its own";
        }
        written_.push_back(name);
        const LSTATUS set =
            ::RegSetValueExW(key, L"Image Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(imagePath.data()),
                             static_cast<DWORD>((imagePath.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
        ASSERT_EQ(set, ERROR_SUCCESS);
    }

    static const ProviderSourceEntry* Entry(const ProviderSources& sources, const std::wstring& name)
    {
        const std::string origin = WideToUtf8(name);
        for (const ProviderSourceEntry& entry : sources.entries)
            if (entry.origin == origin)
                return &entry;
        return nullptr;
    }

    // What the listing tries a module with, short of talking to a token: the
    // guarded loader and the module's entry point.
    static bool LoadsAsModule(const std::wstring& modulePath)
    {
        const LibraryHandle library = LibraryHandle::Open(WideToUtf8(modulePath));
        return library && library.Symbol("C_GetFunctionList") != nullptr;
    }

    fs::path folder_;
    fs::path module_;
    std::vector<std::wstring> written_;
};

TEST_F(RegistryRoad, ProvidersFromTheRegistryBecomeModulePathsBesideTheirImagePath)
{
    const std::wstring dir = folder_.wstring() + L"\\";
    ::SetEnvironmentVariableW(L"QUILLET_TEST_DIR", folder_.c_str());
    AddProvider(L"TRUST KEY CSP V1.0", dir + L"tkcsp.dll");
    // Text after a NUL is not part of the path.
    AddProvider(L"PROXKey CSP India V2.0", dir + L"pkcsp.dll" + std::wstring(1, L'\0') + L"C:\\elsewhere\\x.dll");
    // A bare image path lies in System32.
    AddProvider(L"eToken Base Cryptographic Provider", L"quillet-etcsp.dll");
    AddProvider(L"Quillet Unsupported CSP", dir + L"other.dll");
    AddProvider(L"Microsoft Quillet Test Provider", dir + L"ms.dll");
    // Longer than 1024 bytes: not read at all.
    AddProvider(L"PROXKey CSP India V1.0", dir + std::wstring(600, L'a') + L".dll");
    // Used as stored: the reference is not expanded, and the module path is
    // then relative.
    AddProvider(L"EnterSafe ePass2003 CSP v1.0", L"%QUILLET_TEST_DIR%\\eps.dll");

    const ProviderSources sources = CollectProviderSources(ProviderLocations{});
    EXPECT_FALSE(sources.registryUnavailable);

    struct Expected {
        std::wstring name;
        std::wstring modulePath;  // empty: none
        std::string skipped;      // a part of why it is skipped; empty: tried
    };
    const std::vector<Expected> rows = {
        {L"TRUST KEY CSP V1.0", module_.wstring(), ""},
        {L"PROXKey CSP India V2.0", module_.wstring(), ""},
        {L"eToken Base Cryptographic Provider", L"C:\\Windows\\system32\\eTPKCS11.dll", ""},
        {L"Quillet Unsupported CSP", L"", "not one of the supported providers"},
        {L"Microsoft Quillet Test Provider", L"", "operating system's own providers"},
        {L"PROXKey CSP India V1.0", L"", "no usable image path"},
        {L"EnterSafe ePass2003 CSP v1.0", L"%QUILLET_TEST_DIR%\\eps2003csp11.dll", "is not an absolute path"},
    };
    for (const Expected& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.name));
        const ProviderSourceEntry* entry = Entry(sources, row.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->kind, ProviderSourceKind::RegistryFile);
        EXPECT_EQ(WideToUtf8(entry->modulePath), WideToUtf8(row.modulePath));
        if (row.skipped.empty())
            EXPECT_EQ(entry->skipped, "");
        else
            EXPECT_NE(entry->skipped.find(row.skipped), std::string::npos) << entry->skipped;
    }
    // No p11-kit and no Linux install paths on Windows, and no complaint
    // about them.
    for (const ProviderSourceEntry& entry : sources.entries)
        EXPECT_EQ(entry.kind, ProviderSourceKind::RegistryFile) << entry.origin;
    for (const std::string& note : sources.notes)
        ADD_FAILURE() << "unexpected note: " << note;

    // Both names sharing the module are listed (the module tried once); the
    // eToken module is not there.
    int tries = 0;
    ProviderMap listing;
    ListFromSources(sources.entries, [&](const std::wstring& path) { ++tries; return LoadsAsModule(path); }, listing);
    const ProviderMap expected = {{L"PROXKey CSP India V2.0", module_.wstring()},
                                  {L"TRUST KEY CSP V1.0", module_.wstring()}};
    EXPECT_EQ(listing, expected);
    EXPECT_EQ(tries, 2);
}

TEST_F(RegistryRoad, AModuleInAFolderOthersCanAddFilesToIsRefused)
{
    AddProvider(L"TRUST KEY CSP V1.0", folder_.wstring() + L"\\tkcsp.dll");
    LetEveryoneAddFiles(folder_);

    const ProviderSources sources = CollectProviderSources(ProviderLocations{});
    const ProviderSourceEntry* entry = Entry(sources, L"TRUST KEY CSP V1.0");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->skipped.rfind("refused, the module is not loaded: ", 0), 0u) << entry->skipped;
    EXPECT_NE(entry->skipped.find("can be changed by"), std::string::npos) << entry->skipped;
    EXPECT_NE(entry->skipped.find("S-1-1-0"), std::string::npos) << entry->skipped;

    const LibraryHandle library = LibraryHandle::Open(Utf8(module_));
    EXPECT_FALSE(library);
    EXPECT_TRUE(library.refused()) << library.error();
}

TEST_F(RegistryRoad, NoListWhenTheKeyCannotBeOpened)
{
    ProviderLocations locations;
    locations.registry = L"SOFTWARE\\Quillet\\No such provider list";
    const ProviderSources sources = CollectProviderSources(locations);
    EXPECT_TRUE(sources.registryUnavailable);
    EXPECT_TRUE(sources.entries.empty());
    ASSERT_EQ(sources.notes.size(), 1u);
    EXPECT_EQ(sources.notes.front(), "provider registry HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillet\\No such provider list: "
                                     "cannot be read or holds no provider entry");
}

TEST_F(RegistryRoad, TheLoaderTakesFullPathsOnlyAndHoldsTheFileWhileLoaded)
{
    for (const std::string path : {"wdpkcs.dll", "quillet-registry\\wdpkcs.dll", "C:wdpkcs.dll", "\\wdpkcs.dll"}) {
        const LibraryHandle library = LibraryHandle::Open(path);
        EXPECT_FALSE(library) << path;
        EXPECT_TRUE(library.refused()) << path;
        EXPECT_NE(library.error().find("is not an absolute path"), std::string::npos) << library.error();
    }

    LibraryHandle library = LibraryHandle::Open(Utf8(module_));
    ASSERT_TRUE(library) << library.error();
    EXPECT_NE(library.Symbol("C_GetFunctionList"), nullptr);
    EXPECT_EQ(library.Symbol("C_NoSuchFunction"), nullptr);
    // Forward slashes name the same file: the loader counts one library.
    const LibraryHandle again = LibraryHandle::Open(Utf8(fs::path(module_).generic_wstring()));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again.native(), library.native());

    // Nobody can change or delete the file while it is loaded.
    HANDLE writer = ::CreateFileW(module_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        ::CloseHandle(writer);
    EXPECT_FALSE(::DeleteFileW(module_.c_str()));

    const LibraryHandle missing = LibraryHandle::Open(Utf8(folder_ / L"absent.dll"));
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.refused()) << missing.error();
}

TEST_F(RegistryRoad, OneModuleFileReachedByTwoPathsIsOneModule)
{
    const fs::path copy = folder_ / L"copy.dll";
    fs::copy_file(module_, copy);
    const std::wstring dotted = folder_.wstring() + L"\\.\\WDPKCS.DLL";
    EXPECT_EQ(IdentifyModule(dotted), IdentifyModule(module_.wstring()));
    EXPECT_NE(IdentifyModule(copy.wstring()), IdentifyModule(module_.wstring()));
    EXPECT_NE(IdentifyModule(copy.wstring()).inode, 0u);
    const ModuleIdentity absent = IdentifyModule(folder_.wstring() + L"\\absent.dll");
    EXPECT_EQ(absent.inode, 0u);
    EXPECT_FALSE(absent.unreachable.empty());
}

}  // namespace
