/*
 * Sets up a private SoftHSM2 token for Windows tests and reads it back. The module is found,
 * copied with its DLLs into a per-process folder under C:\quillet-wine-tokens, and loaded once;
 * every caller shares its function list through Functions(). A WineToken writes a softhsm2.conf
 * into a fresh folder, points SOFTHSM2_CONF at it and initialises one token with random PINs; its
 * destructor finalises the module and restores the variable. InitialiseToken and Session both
 * finalise and reinitialise the module before use, so the library rereads its configuration and
 * renumbers its slots.
 */
#include "tests/windows/WineToken.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

#include "tests/support/TokenReading.h"

namespace fs = std::filesystem;

namespace {

// What softhsm2.dll needs besides the system's own DLLs.
constexpr const wchar_t* ModuleDependencies[] = {L"libcrypto-3-x64.dll", L"libstdc++-6.dll", L"libgcc_s_seh-1.dll",
                                                 L"libwinpthread-1.dll"};

// Copies the path's UTF-8 form byte for byte into a std::string, for error messages and the config
// file.
std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Turns any return code other than CKR_OK into an exception; a code of 0xA0 from C_Login reads
// "C_Login returned 0x000000a0".
void Check(CK_RV rv, const char* what)
{
    if (rv != CKR_OK) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(rv));
        throw std::runtime_error(std::string(what) + " returned " + text);
    }
}

std::wstring Environment(const wchar_t* name, bool* present = nullptr)
{
    // 32768 wide characters is the largest value an environment variable can hold, so one call is
    // enough.
    std::wstring value(32768, L'\0');
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // A zero length also comes back for a variable that is set but empty, so the last error
    // decides whether it exists; it was cleared first so that a stale code cannot count.
    if (present)
        *present = length > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    // When the buffer is too small the call returns the size it needs, which is not below
    // value.size(), and the value then comes back empty.
    value.resize(length < value.size() ? length : 0);
    return value;
}

// A file of that name on the search path (PATH: under wine it holds
// WINEPATH); empty when there is none.
fs::path OnSearchPath(const wchar_t* name)
{
    std::wstring found(32768, L'\0');
    const DWORD length = ::SearchPathW(nullptr, name, nullptr, static_cast<DWORD>(found.size()), found.data(), nullptr);
    // On success the result counts characters without the terminator; on overflow it is the size
    // needed, hence both tests.
    if (length == 0 || length >= found.size())
        return {};
    found.resize(length);
    return found;
}

fs::path ModuleSource()
{
    // QUILLET_SOFTHSM2_DLL wins when set and non-empty; the search path is used only otherwise.
    const fs::path given = Environment(L"QUILLET_SOFTHSM2_DLL");
    if (!given.empty())
        return given;
    const fs::path found = OnSearchPath(L"softhsm2.dll");
    if (found.empty())
        throw std::runtime_error("no SoftHSM2 module: set QUILLET_SOFTHSM2_DLL to softhsm2.dll, or put its folder on "
                                 "the search path");
    return found;
}

bool ProcessRunning(DWORD id)
{
    // A process counts as running only when it can be opened and its exit code is still
    // STILL_ACTIVE; one that cannot be opened is treated as ended.
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process)
        return false;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

// C:\quillet-wine-tokens\<process id>, made on first use, after the folders
// of programs that have ended are removed.
const fs::path& ProcessFolder()
{
    // The lambda runs once, on the first call; C++ makes this static initialisation thread-safe,
    // and if it throws, the next call tries again.
    static const fs::path folder = [] {
        const fs::path top = L"C:\\quillet-wine-tokens";
        fs::create_directories(top);
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(top, ec)) {
            const std::wstring name = entry.path().filename().wstring();
            // Only names of one to ten digits are taken as process ids, which keeps std::stoull
            // from throwing; other entries are left alone.
            if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos || name.size() > 10)
                continue;
            if (!ProcessRunning(static_cast<DWORD>(std::stoull(name))))
                fs::remove_all(entry.path(), ec);  // what cannot go now goes next time
        }
        const fs::path own = top / std::to_wstring(::GetCurrentProcessId());
        // The own folder is cleared first, since this process may reuse the id of an ended one
        // whose folder remained.
        fs::remove_all(own, ec);
        fs::create_directories(own);
        return own;
    }();
    return folder;
}

fs::path NewFolder(const std::wstring& stem)
{
    // One counter is shared by all stems under a mutex: the first module folder may be module-1
    // and the first token after it token-2, so no two calls get the same name.
    static std::mutex mutex;
    static int made = 0;
    const std::lock_guard lock(mutex);
    const fs::path folder = ProcessFolder() / (stem + L"-" + std::to_wstring(++made));
    fs::create_directories(folder);
    return folder;
}

std::string RandomPin()
{
    // 56 letters and digits, leaving out l, o, I, O, 0 and 1.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device random;
    // sizeof counts the terminating NUL, so the highest index is sizeof - 2 = 55, the last real
    // character.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string pin;
    for (int i = 0; i < 12; ++i)
        pin += alphabet[pick(random)];
    return pin;
}

// The label as a token holds it: 32 bytes padded with spaces.
std::string Padded(const std::string& label)
{
    // "Quillet Wine" (12 bytes) gets 20 trailing spaces; a label longer than 32 bytes is cut.
    std::string out = label.substr(0, 32);
    out.resize(32, ' ');
    return out;
}

CK_UTF8CHAR_PTR Utf8Chars(std::string& text)
{
    // The PKCS#11 calls take a non-const pointer, which is why PINs and the padded label are
    // passed as mutable strings.
    return reinterpret_cast<CK_UTF8CHAR_PTR>(text.data());
}

// Makes the one token of the store SOFTHSM2_CONF names: SoftHSM2 shows an
// uninitialised token in a slot of its own until a token is made.
void InitialiseToken(const std::string& label, std::string soPin, std::string userPin)
{
    CK_FUNCTION_LIST* f = WineToken::Functions();
    // Any earlier initialisation is ended so that C_Initialize reads the SOFTHSM2_CONF just set;
    // the result is ignored because the module may not be initialised yet.
    f->C_Finalize(nullptr);
    Check(f->C_Initialize(nullptr), "C_Initialize");
    try {
        CK_ULONG count = 0;
        // The usual two calls: first the count, then the list, resized to the count the second
        // call returns.
        Check(f->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
        std::vector<CK_SLOT_ID> slots(count);
        Check(f->C_GetSlotList(CK_TRUE, slots.data(), &count), "C_GetSlotList");
        slots.resize(count);
        CK_SLOT_ID slot = 0;
        bool found = false;
        for (CK_SLOT_ID s : slots) {
            CK_TOKEN_INFO info{};
            // The first slot whose token lacks CKF_TOKEN_INITIALIZED is the empty one SoftHSM2
            // offers.
            if (f->C_GetTokenInfo(s, &info) == CKR_OK && !(info.flags & CKF_TOKEN_INITIALIZED)) {
                slot = s;
                found = true;
                break;
            }
        }
        if (!found)
            throw std::runtime_error("SoftHSM2 shows no uninitialised token");
        std::string padded = Padded(label);
        Check(f->C_InitToken(slot, Utf8Chars(soPin), soPin.size(), Utf8Chars(padded)), "C_InitToken");
        // Slots are numbered anew once a token is made: find it by label.
        f->C_Finalize(nullptr);
        Check(f->C_Initialize(nullptr), "C_Initialize");
        if (!WineToken::FindSlot(f, label, slot))
            throw std::runtime_error("the new token is not listed");
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        Check(f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
              "C_OpenSession");
        // The login and InitPIN results are kept and checked only after logout and close, so a
        // failure does not leave the session open.
        const CK_RV login = f->C_Login(session, CKU_SO, Utf8Chars(soPin), soPin.size());
        const CK_RV init = login == CKR_OK ? f->C_InitPIN(session, Utf8Chars(userPin), userPin.size()) : login;
        f->C_Logout(session);
        f->C_CloseSession(session);
        Check(login, "C_Login (security officer)");
        Check(init, "C_InitPIN");
    } catch (...) {
        // Any failure finalises the module before rethrowing, so the next user starts from an
        // uninitialised module.
        f->C_Finalize(nullptr);
        throw;
    }
    f->C_Finalize(nullptr);
}

}  // namespace

fs::path WineToken::InstallModuleAs(const std::wstring& fileName)
{
    const fs::path source = ModuleSource();
    // Each call gets a new numbered folder, so copy_file never meets an existing target.
    const fs::path folder = NewFolder(L"module");
    fs::copy_file(source, folder / fileName);
    for (const wchar_t* name : ModuleDependencies) {
        fs::path dependency = source.parent_path() / name;
        // A dependency is taken from beside the source module first, else from the search path;
        // one found in neither throws, naming both places.
        if (!fs::exists(dependency))
            dependency = OnSearchPath(name);
        if (dependency.empty())
            throw std::runtime_error("SoftHSM2 needs " + Utf8(name) + ", which is neither beside " + Utf8(source) +
                                     " nor on the search path");
        fs::copy_file(dependency, folder / name);
    }
    return folder;
}

fs::path WineToken::ModulePath()
{
    // Installed once per process; later calls return the same path.
    static const fs::path path = InstallModuleAs(L"softhsm2.dll") / L"softhsm2.dll";
    return path;
}

CK_FUNCTION_LIST* WineToken::Functions()
{
    static CK_FUNCTION_LIST* const functions = [] {
        // If loading fails the exception leaves the static unset, so a later call tries again.
        const fs::path path = ModulePath();
        // As the program loads a module: by full path, its DLLs from its own folder.
        HMODULE module =
            ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module)
            throw std::runtime_error("cannot load " + Utf8(path) + ": error " + std::to_string(::GetLastError()));
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(
            reinterpret_cast<void*>(::GetProcAddress(module, "C_GetFunctionList")));
        if (!getList)
            throw std::runtime_error("no C_GetFunctionList in " + Utf8(path));
        CK_FUNCTION_LIST* list = nullptr;
        // The list stays valid while the module is loaded, and nothing here ever unloads it.
        Check(getList(&list), "C_GetFunctionList");
        return list;
    }();
    return functions;
}

std::vector<WineToken::Object> WineToken::OfClass(const std::vector<Object>& objects, CK_OBJECT_CLASS objectClass)
{
    // Keeps the order of the input.
    std::vector<Object> out;
    for (const Object& o : objects)
        if (o.objectClass == objectClass)
            out.push_back(o);
    return out;
}

void WineToken::FinalizeModuleAt(const fs::path& module)
{
    // GetModuleHandleW finds a module only when it is already loaded and never loads it, so a copy
    // the code under test did not load is left alone.
    HMODULE loaded = ::GetModuleHandleW(module.c_str());
    if (!loaded)
        return;
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(
        reinterpret_cast<void*>(::GetProcAddress(loaded, "C_GetFunctionList")));
    CK_FUNCTION_LIST* f = nullptr;
    if (getList && getList(&f) == CKR_OK && f)
        f->C_Finalize(nullptr);
}

bool WineToken::FindSlot(CK_FUNCTION_LIST* f, const std::string& label, CK_SLOT_ID& slot)
{
    return FindTokenSlot(f, label, slot);
}

WineToken::WineToken(std::string label) : label_(std::move(label)), userPin_(RandomPin()), soPin_(RandomPin())
{
    // Loading the module first means a missing module throws before any folder or environment
    // change is made.
    Functions();  // the module first: without it there is nothing to make
    folder_ = NewFolder(L"token");
    fs::create_directories(folder_ / L"tokens");
    const fs::path conf = folder_ / L"softhsm2.conf";
    {
        std::ofstream out(conf);
        out << "directories.tokendir = " << Utf8(folder_ / L"tokens") << "\n"
            << "objectstore.backend = file\n"
            << "log.level = ERROR\n"
            << "slots.removable = false\n";
        // The flush result reports a failed open or write before SOFTHSM2_CONF is pointed at the
        // file.
        if (!out.flush())
            throw std::runtime_error("cannot write " + Utf8(conf));
    }
    // The previous value and whether it existed are kept so the destructor can restore it, or
    // remove the variable when it was unset.
    oldConf_ = Environment(L"SOFTHSM2_CONF", &hadConf_);
    // SoftHSM2 reads the variable with GetEnvironmentVariableA on Windows.
    ::SetEnvironmentVariableW(L"SOFTHSM2_CONF", conf.c_str());
    try {
        InitialiseToken(label_, soPin_, userPin_);
    } catch (...) {
        ::SetEnvironmentVariableW(L"SOFTHSM2_CONF", hadConf_ ? oldConf_.c_str() : nullptr);
        std::error_code ec;
        fs::remove_all(folder_, ec);
        throw;
    }
}

WineToken::~WineToken()
{
    // Ends every session on the token, the code under test's too, so that no
    // file of the store is held open.
    Functions()->C_Finalize(nullptr);
    ::SetEnvironmentVariableW(L"SOFTHSM2_CONF", hadConf_ ? oldConf_.c_str() : nullptr);
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

WineToken::Session::Session(const WineToken& token) : f_(Functions())
{
    // Reinitialising ends every session opened through the shared module, the code under test's
    // included, and makes the module reread its config.
    f_->C_Finalize(nullptr);
    Check(f_->C_Initialize(nullptr), "C_Initialize");
    CK_SLOT_ID slot = 0;
    if (!FindSlot(f_, token.label(), slot))
        throw std::runtime_error("no token labelled " + token.label());
    Check(f_->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session_), "C_OpenSession");
    std::string pin = token.userPin();
    const CK_RV login = f_->C_Login(session_, CKU_USER, Utf8Chars(pin), pin.size());
    // On a failed login the session is closed before the exception, since the destructor will not
    // run.
    if (login != CKR_OK) {
        f_->C_CloseSession(session_);
        Check(login, "C_Login");
    }
}

WineToken::Session::~Session()
{
    // Return codes are ignored here, as a destructor must not throw.
    f_->C_Logout(session_);
    f_->C_CloseSession(session_);
}

std::vector<WineToken::Object> WineToken::Session::Objects() const
{
    // An empty template matches every object the logged-in session can see.
    Check(f_->C_FindObjectsInit(session_, nullptr, 0), "C_FindObjectsInit");
    std::vector<CK_OBJECT_HANDLE> handles;
    for (;;) {
        CK_OBJECT_HANDLE found[16];
        CK_ULONG n = 0;
        // Handles come in batches of up to 16 until a call returns none; a failing call still ends
        // the search before throwing.
        const CK_RV rv = f_->C_FindObjects(session_, found, 16, &n);
        if (rv != CKR_OK) {
            f_->C_FindObjectsFinal(session_);
            Check(rv, "C_FindObjects");
        }
        if (n == 0)
            break;
        handles.insert(handles.end(), found, found + n);
    }
    f_->C_FindObjectsFinal(session_);

    std::vector<Object> objects;
    for (CK_OBJECT_HANDLE h : handles) {
        Object o;
        const auto cls = ReadAttribute(f_, session_, h, CKA_CLASS);
        // The class is copied only when it has exactly the size of CK_OBJECT_CLASS; otherwise
        // objectClass keeps its ~0 default, which matches no class.
        if (cls.size() == sizeof o.objectClass)
            std::memcpy(&o.objectClass, cls.data(), sizeof o.objectClass);
        o.id = ReadAttribute(f_, session_, h, CKA_ID);
        o.label = ReadAttribute(f_, session_, h, CKA_LABEL);
        // Attributes are read per class: the modulus for keys, sensitive and extractable for
        // private keys, the DER value for certificates.
        if (o.objectClass == CKO_PUBLIC_KEY || o.objectClass == CKO_PRIVATE_KEY)
            o.modulus = ReadAttribute(f_, session_, h, CKA_MODULUS);
        if (o.objectClass == CKO_PRIVATE_KEY) {
            o.sensitive = ReadAttribute(f_, session_, h, CKA_SENSITIVE);
            o.extractable = ReadAttribute(f_, session_, h, CKA_EXTRACTABLE);
        }
        if (o.objectClass == CKO_CERTIFICATE)
            o.value = ReadAttribute(f_, session_, h, CKA_VALUE);
        objects.push_back(std::move(o));
    }
    return objects;
}
