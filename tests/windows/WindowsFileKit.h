#pragma once
// What the Windows file tests share: a scratch folder of their own, a file's
// bytes, the current user's SID, and a reading of a file's owner and DACL
// that does not go through the code under test.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace winkit {

namespace fs = std::filesystem;

class ScratchFolder {
public:
    ScratchFolder()
    {
        path_ = fs::temp_directory_path() /
                ("quillet-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()) +
                 "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

inline std::string ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// The process user's SID as "S-1-5-...".
inline std::wstring CurrentUserSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    std::wstring out;
    if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* text = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            out = text;
            ::LocalFree(text);
        }
    }
    ::CloseHandle(token);
    return out;
}

inline std::wstring SidText(PSID sid)
{
    wchar_t* text = nullptr;
    if (!sid || !::ConvertSidToStringSidW(sid, &text))
        return L"?";
    std::wstring out(text);
    ::LocalFree(text);
    return out;
}

struct Ace {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    std::wstring sid;
};

struct FileSecurity {
    bool read = false;
    std::wstring owner;
    bool dacl = false;           // a DACL is present (none would mean: everyone may)
    bool daclProtected = false;  // nothing inherited from the folder
    std::vector<Ace> aces;
};

// As the system keeps it for the file, read through its own handle.
inline FileSecurity ReadFileSecurity(const fs::path& p)
{
    FileSecurity out;
    const HANDLE file = ::CreateFileW(p.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return out;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &dacl, nullptr, &descriptor);
    ::CloseHandle(file);
    if (status != ERROR_SUCCESS)
        return out;
    out.read = true;
    out.owner = SidText(owner);
    out.dacl = dacl != nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (::GetSecurityDescriptorControl(descriptor, &control, &revision))
        out.daclProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!::GetAce(dacl, i, &raw))
            continue;
        const auto* header = static_cast<ACE_HEADER*>(raw);
        Ace ace {header->AceType, header->AceFlags, 0, L"?"};
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(raw);
            ace.mask = allowed->Mask;
            ace.sid = SidText(const_cast<DWORD*>(&allowed->SidStart));
        }
        out.aces.push_back(ace);
    }
    ::LocalFree(descriptor);
    return out;
}

// wine keeps no Windows security descriptor of its own for a file: it
// shows one made from the Unix mode bits (the owner, SYSTEM, and Everyone
// when others may read), which knows no protected flag.
inline bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The file belongs to the current user, who alone is let in, with nothing
// inherited from its folder. Under wine: nobody but the user (and the SYSTEM
// entry wine shows on every file).
inline void ExpectOwnerOnly(const fs::path& p)
{
    const std::wstring me = CurrentUserSid();
    ASSERT_FALSE(me.empty());
    const FileSecurity security = ReadFileSecurity(p);
    ASSERT_TRUE(security.read) << p;
    EXPECT_EQ(security.owner, me);
    ASSERT_TRUE(security.dacl) << "no DACL lets everyone in";
    bool userHasAll = false;
    for (const Ace& ace : security.aces) {
        const bool mine = ace.sid == me;
        const bool wineSystem = UnderWine() && ace.sid == L"S-1-5-18";
        EXPECT_TRUE(mine || wineSystem) << "the file also lets in " << std::string(ace.sid.begin(), ace.sid.end());
        EXPECT_EQ(ace.type, ACCESS_ALLOWED_ACE_TYPE);
        userHasAll = userHasAll || (mine && (ace.mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS);
    }
    EXPECT_TRUE(userHasAll);
    if (!UnderWine()) {
        EXPECT_TRUE(security.daclProtected);
        EXPECT_EQ(security.aces.size(), 1u);
    }
}

// Gives the file a DACL that lets everyone read it.
inline bool LetEveryoneRead(const fs::path& p)
{
    const std::wstring sddl = L"D:(A;;FR;;;WD)(A;;FA;;;" + CurrentUserSid() + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring name = p.wstring();
    const DWORD status = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                 nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    return status == ERROR_SUCCESS;
}

inline bool LetsEveryoneIn(const fs::path& p)
{
    for (const Ace& ace : ReadFileSecurity(p).aces)
        if (ace.sid == L"S-1-1-0" && ace.type == ACCESS_ALLOWED_ACE_TYPE)
            return true;
    return false;
}

}  // namespace winkit
