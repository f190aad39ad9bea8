/*
 * Builds a throwaway openCryptoki soft token for each test inside private namespaces that the
 * process enters once. Each OpenCryptokiToken writes configuration and token folders into its
 * temporary directory, mounts them and fresh tmpfs over the fixed system paths, starts pkcsslotd
 * and polls for its socket, then sets the label and PINs through the PKCS#11 module. Any failing
 * step throws, and the members already built stop the daemon, lift the mounts and remove the
 * directory. TokenSession re-initialises the module in this process to look at or exercise what
 * the code under test left on the token.
 */
#include "tests/support/OpenCryptokiToken.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* SlotDaemon = "/usr/sbin/pkcsslotd";
constexpr const char* DaemonSocket = "/run/pkcsslotd.socket";
constexpr const char* FactorySoPin = "87654321";
constexpr const char* SoftTokenLibrary = "/usr/lib/x86_64-linux-gnu/opencryptoki/stdll/libpkcs11_sw.so";

// Appends the text for the current errno, so it must run before any other call can change errno.
std::string Errno(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Turns any PKCS#11 return value other than CKR_OK into an exception naming the call and the
// numeric code.
void Check(CK_RV rv, const char* what)
{
    if (rv != CKR_OK)
        throw std::runtime_error(std::string("openCryptoki token: ") + what + " returned " + std::to_string(rv));
}

// Counts this process's threads as the entries of /proc/self/task, skipping the dot entries; gives
// -1 when the folder cannot be opened, which EnterNamespaces then reports as a count other than
// one.
int ThreadCount()
{
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return -1;
    int n = 0;
    while (const dirent* e = ::readdir(dir))
        n += e->d_name[0] != '.';
    ::closedir(dir);
    return n;
}

// A new network namespace has lo down; 127.0.0.1 needs it up.
std::string BringLoopbackUp()
{
    // Any socket serves as a handle for the interface ioctls; it is closed on every path, and the
    // result is empty on success or else names the failing step with its errno text.
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return Errno("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string why;
    // The current flags are read first so that setting IFF_UP and IFF_RUNNING keeps every other
    // flag lo already has.
    if (::ioctl(s, SIOCGIFFLAGS, &request) < 0) {
        why = Errno("SIOCGIFFLAGS lo");
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        if (::ioctl(s, SIOCSIFFLAGS, &request) < 0)
            why = Errno("SIOCSIFFLAGS lo");
    }
    ::close(s);
    return why;
}

// An empty why means the namespaces were entered; impossible separates a machine that cannot run
// the fixture, where tests skip, from one where entering failed, where the fixture throws.
struct NamespaceEntry {
    std::string why;         // empty when entered
    bool impossible = false;  // no root or no namespaces here: the tests skip
};

NamespaceEntry EnterNamespaces()
{
    if (::geteuid() != 0)
        return {"needs root (mount namespaces and the daemon)", true};
    // unshare() moves only the calling thread: with threads running, they
    // would keep the host's mounts.
    if (const int threads = ThreadCount(); threads != 1)
        return {"the process had " + std::to_string(threads) +
                " threads when it tried to enter the namespaces; use OPENCRYPTOKI_TEST_PROCESS() in the test file"};
    if (::unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET) != 0) {
        // Only EPERM and EINVAL count as impossible; any other errno is a real failure and makes
        // the fixture throw.
        const bool notHere = errno == EPERM || errno == EINVAL;  // no privilege, or a kernel without them
        return {Errno("unshare(CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWNET)"), notHere};
    }
    // Nothing mounted from here on reaches the host.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return {Errno("making / private")};
    return {BringLoopbackUp()};
}

const NamespaceEntry& Namespaces()
{
    // A function-local static, so the namespaces are entered at most once per process and every
    // later caller, from any thread, gets the first result.
    static const NamespaceEntry entry = EnterNamespaces();
    return entry;
}

// Makes root the owner with the given group and mode; chmod is not tried when chown fails, and
// either failure throws.
void Own(const fs::path& path, gid_t group, mode_t mode)
{
    if (::chown(path.c_str(), 0, group) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error(Errno("openCryptoki token: setting owner of " + path.string()));
}

gid_t Pkcs11Group()
{
    const group* g = ::getgrnam("pkcs11");
    if (!g)
        throw std::runtime_error("openCryptoki token: no group pkcs11 (is the opencryptoki package installed?)");
    return g->gr_gid;
}

// An unreadable file gives an empty string; used only to add the daemon's log to error messages.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// PKCS#11 takes non-const byte pointers, so callers pass a mutable copy of each PIN; the pointer
// stays valid only while that string lives unchanged.
CK_UTF8CHAR* Utf8(std::string& s)
{
    return reinterpret_cast<CK_UTF8CHAR*>(s.data());
}

}  // namespace

const std::string& OpenCryptokiToken::EnterPrivateNamespaces()
{
    return Namespaces().why;
}

const std::string& OpenCryptokiToken::WhyUnavailable()
{
    static const std::string none;
    // Only the impossible cases count as unavailable; any other failure text is kept for the
    // constructor to throw.
    return Namespaces().impossible ? Namespaces().why : none;
}

OpenCryptokiToken::OpenCryptokiToken(std::string label, std::string userPin, std::string soPin)
    : label_(std::move(label)), userPin_(std::move(userPin)), soPin_(std::move(soPin))
{
    // Any failure to enter, impossible or not, throws here; skipping is left to
    // SKIP_WITHOUT_OPENCRYPTOKI.
    if (!EnterPrivateNamespaces().empty())
        throw std::runtime_error("openCryptoki token: " + EnterPrivateNamespaces());
    // These checks, the /var/lock check and the dlopen all come before anything is mounted or
    // written.
    for (const fs::path p : {fs::path(ModulePath()), fs::path(SlotDaemon), fs::path("/etc/opencryptoki"),
                             fs::path("/var/lib/opencryptoki")})
        if (!fs::exists(p))
            throw std::runtime_error("openCryptoki token: " + p.string() +
                                     " is missing (is the opencryptoki package installed?)");
    // The daemon and the module reach the lock folder through /var/lock.
    if (fs::canonical("/var/lock") != "/run/lock")
        throw std::runtime_error("openCryptoki token: /var/lock is not /run/lock, its tmpfs would not cover it");

    // The module unloads the soft token's library at C_Finalize; kept loaded,
    // what that library leaks shows under its own name in a leak report
    // (tests/sanitizers/lsan.supp) instead of an unknown module.
    static void* const keptLoaded = ::dlopen(SoftTokenLibrary, RTLD_NOW | RTLD_NODELETE);
    // keptLoaded is initialised once, so a failed dlopen leaves it null and every later fixture in
    // the process throws here as well.
    if (!keptLoaded)
        throw std::runtime_error(std::string("openCryptoki token: ") + ::dlerror());

    const auto start = std::chrono::steady_clock::now();
    PrepareState();
    const gid_t group = Pkcs11Group();
    mounts_.Bind(dir_.path() / "lib", "/var/lib/opencryptoki");
    mounts_.Bind(dir_.path() / "etc", "/etc/opencryptoki");
    // From here /run, and with it /run/lock, is an empty tmpfs, so the daemon's socket and locks
    // start fresh for each fixture.
    mounts_.Tmpfs("/run", "mode=0755");
    mounts_.Tmpfs("/dev/shm", "mode=1777");
    mounts_.Tmpfs("/var/log", "mode=0755");
    // Made after the tmpfs over /run; made earlier they would sit on the host's /run, hidden
    // beneath it.
    fs::create_directories("/run/lock/opencryptoki/swtok");
    Own("/run/lock/opencryptoki", group, 0770);
    Own("/run/lock/opencryptoki/swtok", group, 0770);
    // The daemon starts only once its configuration, state and lock folders exist, and the token
    // can be initialised only once the daemon listens.
    daemon_.Start(dir_.path() / "pkcsslotd.log");
    InitialiseToken();
    setUpTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

OpenCryptokiToken::~OpenCryptokiToken()
{
    // Ends every session of the code under test while the daemon still runs;
    // the module stays loaded (others hold it) but uninitialised.
    LoadPkcs11Module(ModulePath())->C_Finalize(nullptr);
    // daemon_, then mounts_, then dir_ go in member order.
}

// Lays out the folders later bound over /var/lib/opencryptoki and /etc/opencryptoki: token state
// owned by root and group pkcs11 with mode 0770, the configuration folder owned by root and
// readable by all.
void OpenCryptokiToken::PrepareState() const
{
    const gid_t group = Pkcs11Group();
    const fs::path lib = dir_.path() / "lib";
    fs::create_directories(lib / "swtok" / "TOK_OBJ");
    for (const fs::path& p : {lib, lib / "swtok", lib / "swtok" / "TOK_OBJ"})
        Own(p, group, 0770);
    const fs::path etc = dir_.path() / "etc";
    fs::create_directories(etc);
    Own(etc, 0, 0755);
    {
        // The stream closes at the end of this block, before the file's owner and mode are set.
        std::ofstream conf(etc / "opencryptoki.conf");
        // One slot, SlotNumber, backed by the soft token library, with the token name swtok
        // matching the swtok folders under lib and /run/lock/opencryptoki.
        conf << "version opencryptoki-3.1\n"
             << "slot " << SlotNumber << "\n{\nstdll = libpkcs11_sw.so\ntokname = swtok\n}\n";
    }
    Own(etc / "opencryptoki.conf", group, 0640);
}

void OpenCryptokiToken::InitialiseToken() const
{
    // Finalising first clears an initialisation left by an earlier fixture or TokenSession in this
    // process, which would make C_Initialize fail with CKR_CRYPTOKI_ALREADY_INITIALIZED.
    CK_FUNCTION_LIST* f = LoadPkcs11Module(ModulePath());
    f->C_Finalize(nullptr);
    Check(f->C_Initialize(nullptr), "C_Initialize");
    // The module stays loaded for the code under test, but uninitialised.
    struct Finalise {
        CK_FUNCTION_LIST* f;
        ~Finalise() { f->C_Finalize(nullptr); }
    } finalise{f};

    // Mutable copies, as Utf8 needs.
    std::string factory = FactorySoPin, so = soPin_, user = userPin_;
    // A PKCS#11 token label is 32 bytes padded with spaces and has no terminator: the default
    // label of 11 characters is followed by 21 spaces, and a longer label is cut at 32 bytes.
    CK_UTF8CHAR paddedLabel[32];
    std::memset(paddedLabel, ' ', sizeof paddedLabel);
    std::memcpy(paddedLabel, label_.data(), std::min(label_.size(), sizeof paddedLabel));
    // The token is initialised with the factory SO PIN, which the SO then logs in with and
    // replaces by soPin_.
    Check(f->C_InitToken(SlotNumber, Utf8(factory), factory.size(), paddedLabel), "C_InitToken");

    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    Check(f->C_OpenSession(SlotNumber, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
          "C_OpenSession");
    Check(f->C_Login(session, CKU_SO, Utf8(factory), factory.size()), "C_Login (SO)");
    Check(f->C_SetPIN(session, Utf8(factory), factory.size(), Utf8(so), so.size()), "C_SetPIN (SO)");
    // Sets the user PIN, which needs the SO login above.
    Check(f->C_InitPIN(session, Utf8(user), user.size()), "C_InitPIN");
    // The results of logout and close are not checked.
    f->C_Logout(session);
    f->C_CloseSession(session);
}

// --- mounts -----------------------------------------------------------------

void OpenCryptokiToken::Mounts::Bind(const fs::path& from, const fs::path& onto)
{
    if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error(Errno("openCryptoki token: binding " + from.string() + " over " + onto.string()));
    // The target is recorded only after the mount succeeds, so the destructor detaches only what
    // was mounted.
    targets_.push_back(onto);
}

void OpenCryptokiToken::Mounts::Tmpfs(const fs::path& onto, const char* options)
{
    if (::mount("tmpfs", onto.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
        throw std::runtime_error(Errno("openCryptoki token: tmpfs over " + onto.string()));
    targets_.push_back(onto);
}

OpenCryptokiToken::Mounts::~Mounts()
{
    // Reverse order takes off later mounts before the ones beneath them; MNT_DETACH detaches even
    // a busy mount, and failures are ignored.
    for (auto it = targets_.rbegin(); it != targets_.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
}

// --- daemon -----------------------------------------------------------------

void OpenCryptokiToken::Daemon::Start(const fs::path& logFile)
{
    // Everything the child needs is made before fork: between fork and exec
    // a threaded process may only make system calls.
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0)
        throw std::runtime_error(Errno("openCryptoki token: " + logFile.string()));
    // Taken before fork so the child can tell whether its parent is still the process that forked
    // it.
    const pid_t parent = ::getpid();
    char* const argv[] = {const_cast<char*>("pkcsslotd"), const_cast<char*>("-f"), nullptr};
    // The log was opened with O_CLOEXEC; dup2 in the child gives it copies on stdout and stderr
    // without that flag, so only those survive exec.
    pid_ = ::fork();
    if (pid_ == 0) {
        // The daemon dies with the thread that started it, even when the
        // test process is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // PR_SET_PDEATHSIG cannot fire for a parent that died before prctl; the child has then
        // been reparented and exits with 127 instead of running unwatched.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execv(SlotDaemon, argv);
        ::_exit(127);
    }
    ::close(log);
    // The parent closes the log whether or not fork succeeded.
    if (pid_ < 0)
        throw std::runtime_error(Errno("openCryptoki token: fork"));

    // Ready once it listens on its socket.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        struct stat st {};
        // The socket path lies on this fixture's fresh tmpfs over /run, so no earlier daemon's
        // socket can be seen here.
        if (::stat(DaemonSocket, &st) == 0 && S_ISSOCK(st.st_mode))
            return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // A reaped child leaves pid_ at -1, so Stop never signals a process ID that may have
            // been reused.
            pid_ = -1;
            throw std::runtime_error("openCryptoki token: pkcsslotd ended at start (wait status " +
                                     std::to_string(status) + "): " + ReadFile(logFile));
        }
        // On timeout pid_ is still set, so the Daemon destructor stops the child when the
        // fixture's construction unwinds.
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("openCryptoki token: pkcsslotd made no socket in 10 s: " + ReadFile(logFile));
        std::this_thread::sleep_for(5ms);
    }
}

void OpenCryptokiToken::Daemon::Stop()
{
    // Returns at once when never started, already stopped, or fork failed, as pid_ is then -1.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    // waitpid gives 0 while the child runs and its pid once reaped, or -1 on error, either of
    // which ends the loop; after 5 s a SIGKILL and a blocking wait follow.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    // A second Stop, as from the destructor after an explicit one, then does nothing.
    pid_ = -1;
}

// --- inspection session -----------------------------------------------------

OpenCryptokiToken::TokenSession::TokenSession(CK_SLOT_ID slot, const std::string& userPin)
{
    f_ = LoadPkcs11Module(ModulePath());
    // Same order as InitialiseToken, so C_Initialize never meets a module that is already
    // initialised.
    f_->C_Finalize(nullptr);
    Check(f_->C_Initialize(nullptr), "C_Initialize");
    Check(f_->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session_),
          "C_OpenSession");
    std::string pin = userPin;
    Check(f_->C_Login(session_, CKU_USER, Utf8(pin), pin.size()), "C_Login");
}

OpenCryptokiToken::TokenSession::~TokenSession()
{
    // The module stays initialised after the session closes.
    if (session_ != CK_INVALID_HANDLE)
        f_->C_CloseSession(session_);
}

std::vector<CK_OBJECT_HANDLE> OpenCryptokiToken::TokenSession::Find(CK_OBJECT_CLASS objectClass) const
{
    // A one-attribute template matches every object of this class that the session can see.
    CK_ATTRIBUTE match{CKA_CLASS, &objectClass, sizeof objectClass};
    Check(f_->C_FindObjectsInit(session_, &match, 1), "C_FindObjectsInit");
    std::vector<CK_OBJECT_HANDLE> handles;
    for (;;) {
        CK_OBJECT_HANDLE h[16];
        CK_ULONG n = 0;
        // Handles come in batches of 16 until a call gives none or fails: with 20 objects the
        // calls give 16, then 4, then 0. A failure ends the search quietly with the handles
        // gathered so far.
        if (f_->C_FindObjects(session_, h, 16, &n) != CKR_OK || n == 0)
            break;
        handles.insert(handles.end(), h, h + n);
    }
    // Always ends the search, as a session runs one find operation at a time and Objects starts
    // one per class.
    f_->C_FindObjectsFinal(session_);
    return handles;
}

CK_RV OpenCryptokiToken::TokenSession::WrapUnderNewAesKey(CK_OBJECT_HANDLE key) const
{
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    // 32 bytes makes an AES-256 key; CKA_TOKEN false keeps it a session object, and CKA_WRAP lets
    // it wrap.
    CK_ULONG aesBytes = 32;
    CK_ATTRIBUTE aesTemplate[] = {{CKA_TOKEN, &no, 1}, {CKA_WRAP, &yes, 1}, {CKA_VALUE_LEN, &aesBytes, sizeof aesBytes}};
    CK_MECHANISM aesGen{CKM_AES_KEY_GEN, nullptr, 0};
    CK_OBJECT_HANDLE aes = 0;
    Check(f_->C_GenerateKey(session_, &aesGen, aesTemplate, 3, &aes), "C_GenerateKey");
    // A zero IV suffices since nothing is kept: the null output buffer below makes C_WrapKey
    // report only the wrapped size.
    CK_BYTE iv[16] = {};
    CK_MECHANISM wrap{CKM_AES_CBC_PAD, iv, sizeof iv};
    CK_ULONG wrappedSize = 0;
    const CK_RV rv = f_->C_WrapKey(session_, &wrap, aes, key, nullptr, &wrappedSize);
    // The temporary key is destroyed before the wrap result is returned; a failing C_GenerateKey
    // throws instead.
    f_->C_DestroyObject(session_, aes);
    return rv;
}

std::vector<SoftHsmToken::Object> OpenCryptokiToken::TokenSession::Objects() const
{
    std::vector<SoftHsmToken::Object> objects;
    // Results are grouped by class in this order.
    for (CK_OBJECT_CLASS c : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE, CKO_SECRET_KEY, CKO_DATA})
        for (CK_OBJECT_HANDLE h : Find(c))
            objects.push_back(ReadTokenObject(f_, session_, h));
    return objects;
}
