#include "platform/FileTrust.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "base/Utf8Text.h"
#include "platform/WindowsError_win.h"
#include "platform/FileTrustHook.h"

// The rule in ACL terms. A file, or a folder above it, is trusted when its
// owner is Administrators, SYSTEM, TrustedInstaller or this user, it has an
// access list (no list lets everyone do everything), and that list grants no
// other account a right that changes what the path leads to:
//
// - on the file: writing or appending data, deleting it, changing its access
//   list or its owner;
// - on the folder holding it (and on the deepest folder that exists when the
//   path leads nowhere): also adding a file or a folder (a library dropped
//   beside the module is loaded as its dependency) and deleting any entry;
// - on the folders further up: deleting any entry, deleting or renaming the
//   folder, changing its access list or owner. Adding new entries there
//   changes no existing name on the way: Windows itself lets every signed-in
//   user add folders to C:\ itself.
//
// Generic rights are mapped to file rights first; entries that only pass on
// to children (inherit-only) do not apply to the object itself and are
// passed over. Denying entries are not weighed: judging the granting ones
// alone can only refuse more, never less.
//
// What wine 8 reports (its C: drive and the Unix folders under Z:): every
// file and folder belongs to the user running wine (S-1-5-21-0-0-0-1000),
// whatever its Unix owner; the access list is made up from the Unix mode:
// SYSTEM and that user full control, Everyone (S-1-1-0) read and execute,
// and Everyone modify (0x1301ff) when the Unix mode lets others write (as
// /tmp, Z:\tmp, does, the sticky bit being ignored). A list written with
// SetSecurityInfo only comes back as such mode bits, and a new owner is
// ignored. So under wine the files of the C: drive pass, a file or folder
// others can write to on the Unix side is refused, and an owner other than
// the user cannot be shown.

namespace fs = std::filesystem;

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const
    {
        if (handle && handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;

UniqueHandle Owned(HANDLE handle)
{
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

std::string Text(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Quoted(const fs::path& path)
{
    return "\"" + Text(path) + "\"";
}

using SidBytes = std::vector<BYTE>;

SidBytes CopySid(PSID sid)
{
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return SidBytes(bytes, bytes + ::GetLengthSid(sid));
}

// Administrators, SYSTEM, TrustedInstaller and the user this process runs as.
const std::vector<SidBytes>& TrustedAccounts()
{
    static const std::vector<SidBytes> accounts = [] {
        std::vector<SidBytes> sids;
        for (const wchar_t* text : {L"S-1-5-32-544", L"S-1-5-18",
                                    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
            PSID sid = nullptr;
            if (::ConvertStringSidToSidW(text, &sid)) {
                sids.push_back(CopySid(sid));
                ::LocalFree(sid);
            }
        }
        HANDLE token = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            const UniqueHandle owned(token);
            DWORD size = 0;
            ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
            std::vector<BYTE> buffer(size);
            if (size && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
                sids.push_back(CopySid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid));
        }
        return sids;
    }();
    return accounts;
}

bool Trusted(PSID sid)
{
    if (!sid || !::IsValidSid(sid))
        return false;
    for (const SidBytes& account : TrustedAccounts())
        if (::EqualSid(sid, const_cast<BYTE*>(account.data())))
            return true;
    return false;
}

// "BUILTIN\Users (S-1-5-32-545)", or the SID alone when it has no name here.
std::string AccountText(PSID sid)
{
    wchar_t* sidText = nullptr;
    std::string text = ::ConvertSidToStringSidW(sid, &sidText) ? WideToUtf8(sidText) : "an unreadable account";
    const LocalMemory owned(sidText);
    wchar_t name[256], domain[256];
    DWORD nameLength = 256, domainLength = 256;
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
        text = (domainLength ? WideToUtf8(domain) + "\\" : std::string()) + WideToUtf8(name) + " (" + text + ")";
    return text;
}

enum class Place {
    File,         // the file itself
    NearFolder,   // the folder holding it, or the deepest one that exists
    UpperFolder,  // a folder further up
};

ACCESS_MASK ChangingRights(Place place)
{
    const ACCESS_MASK always = DELETE | WRITE_DAC | WRITE_OWNER;
    switch (place) {
    case Place::File:
        return always | FILE_WRITE_DATA | FILE_APPEND_DATA;
    case Place::NearFolder:
        return always | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD;
    case Place::UpperFolder:
        return always | FILE_DELETE_CHILD;
    }
    return always;
}

// Why others can change the object open as handle (shown as what); empty
// when they cannot.
std::string SecurityReason(HANDLE handle, const std::string& what, Place place)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                          &owner, nullptr, &dacl, nullptr, &descriptor);
    const LocalMemory owned(descriptor);
    if (error != ERROR_SUCCESS)
        return what + ": its owner and permissions cannot be read (" + WindowsErrorText(error) + ")";
    if (!Trusted(owner))
        return what + " belongs to " + (owner ? AccountText(owner) : std::string("no one"));
    if (!dacl)
        return what + " has no access list: everyone may change it";
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    const ACCESS_MASK changing = ChangingRights(place);
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        ACE_HEADER* header = nullptr;
        if (!::GetAce(dacl, index, reinterpret_cast<void**>(&header)))
            return what + ": its access list cannot be read";
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            continue;
        // Both kinds start with the same header, mask and SID.
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        ACCESS_MASK rights = ace->Mask;
        ::MapGenericMask(&rights, &mapping);
        PSID sid = &ace->SidStart;
        if ((rights & changing) && !Trusted(sid))
            return what + " can be changed by " + AccountText(sid);
    }
    return {};
}

// The path without a "\\?\" or "\\?\UNC\" prefix, "." and ".." resolved as
// Windows resolves them (by the text), separators made '\'.
fs::path Plain(fs::path path)
{
    std::wstring text = path.make_preferred().wstring();
    if (text.starts_with(L"\\\\?\\UNC\\"))
        text = L"\\\\" + text.substr(8);
    else if (text.starts_with(L"\\\\?\\"))
        text = text.substr(4);
    return fs::path(text).lexically_normal();
}

// The folders from the root down to folder itself: "C:\", "C:\a", "C:\a\b";
// for a share, "\\server\share\" first.
std::vector<fs::path> FoldersDownTo(const fs::path& folder)
{
    std::vector<fs::path> folders;
    fs::path at = folder.root_path();
    const fs::path below = folder.relative_path();
    auto part = below.begin();
    const auto end = below.end();
    if (folder.root_name().native().starts_with(L"\\\\") && part != end)
        at /= *part++;  // the share belongs to the root
    folders.push_back(at);
    for (; part != end; ++part)
        if (!part->empty())
            folders.push_back(at /= *part);
    return folders;
}

// Opens a folder (or the link standing for it) to read its security.
UniqueHandle OpenFolder(const fs::path& folder)
{
    return Owned(::CreateFileW(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
}

bool NotFound(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME;
}

// Judges every folder from the root down to folder, each link on the way as
// the link itself (the path it leads to is judged on its own). The deepest
// folder that exists counts as the one holding what is looked for.
std::string WalkReason(const fs::path& folder)
{
    UniqueHandle previous;
    fs::path previousPath;
    for (const fs::path& at : FoldersDownTo(folder)) {
        UniqueHandle handle = OpenFolder(at);
        if (!handle) {
            const DWORD error = ::GetLastError();
            if (!NotFound(error))
                return Quoted(at) + " cannot be read (" + WindowsErrorText(error) + ")";
            break;
        }
        if (previous)
            if (std::string why = SecurityReason(previous.get(), "the folder " + Quoted(previousPath), Place::UpperFolder);
                !why.empty())
                return why;
        previous = std::move(handle);
        previousPath = at;
    }
    if (!previous)
        return {};
    return SecurityReason(previous.get(), "the folder " + Quoted(previousPath), Place::NearFolder);
}

// Where the open handle really leads (links resolved); empty when that
// cannot be told.
fs::path FinalPath(HANDLE handle)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return Plain(buffer);
        }
        buffer.assign(length + 1, L'\0');
    }
    return {};
}

bool SamePath(const fs::path& a, const fs::path& b)
{
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

TrustedFile OpenTrustedFile(const fs::path& file, [[maybe_unused]] TrustScope scope)
{
    TrustedFile trusted;
    std::string described = Quoted(file);
    // A relative path is resolved against the working folder, which anyone
    // starting the program chooses.
    if (!file.is_absolute()) {
        trusted.why = described + " is not an absolute path";
        return trusted;
    }
    const fs::path path = Plain(file);
    // Shared for reading only: while it is open nobody can write, rename or
    // delete it, so what is judged stays what is read or loaded.
    UniqueHandle handle = Owned(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
        const DWORD error = ::GetLastError();
        if (NotFound(error)) {
            trusted.missing = true;
            return trusted;
        }
        if (error == ERROR_SHARING_VIOLATION)
            trusted.why = described + " is open for changing in another program";
        else
            trusted.why = described + ": its owner and permissions cannot be read (" + WindowsErrorText(error) + ")";
        return trusted;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        trusted.why = described + " is not a regular file";
        return trusted;
    }
    trusted.status = {info.dwVolumeSerialNumber,
                      (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
    const fs::path reached = FinalPath(handle.get());
    if (reached.empty()) {
        trusted.why = described + ": where it lies cannot be told";
        return trusted;
    }
    if (!SamePath(reached, path))
        described += " (the link leads to " + Quoted(reached) + ")";

    if (std::string why = SecurityReason(handle.get(), described, Place::File); !why.empty())
        trusted.why = std::move(why);
    else if (std::string folder = WalkReason(path.parent_path()); !folder.empty())
        trusted.why = described + " can be replaced: " + folder;
    else if (std::string real = WalkReason(reached.parent_path()); !real.empty())
        trusted.why = described + " can be replaced: " + real;
    if (!trusted.why.empty())
        return trusted;
    RunAfterTrustCheckHook(file);
    // The descriptor owns the handle from here on and closes it.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        trusted.why = described + " cannot be held open";
        return trusted;
    }
    handle.release();
    trusted.fd = FileDescriptor(fd);
    return trusted;
}

bool OnlyTrustedOwnersCanChange(const fs::path& folder, [[maybe_unused]] TrustScope scope)
{
    if (!folder.is_absolute())
        return false;
    const fs::path path = Plain(folder);
    if (!WalkReason(path).empty())
        return false;
    // The folder itself, followed through links, as it really lies.
    const UniqueHandle handle =
        Owned(::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle)
        return NotFound(::GetLastError());
    const fs::path reached = FinalPath(handle.get());
    return !reached.empty() && WalkReason(reached).empty();
}
