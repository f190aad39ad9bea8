#pragma once
// An openCryptoki soft token of the test's own: a second real PKCS#11
// implementation beside SoftHSM2, with its own mechanisms and defaults.
//
// openCryptoki's module talks to the pkcsslotd daemon over a socket under
// /run and shared memory, and both read fixed paths (/etc/opencryptoki,
// /var/lib/opencryptoki, /run/lock/opencryptoki, /var/log). So the test
// process first moves into private mount, IPC and network namespaces (once,
// before any thread starts: OPENCRYPTOKI_TEST_PROCESS below); each fixture
// then binds folders of a fresh temporary directory over those paths, puts
// tmpfs over /run, /dev/shm and /var/log, starts `pkcsslotd -f` as its child
// and initialises the token in slot 3 (label, SO PIN changed from the
// factory one, user PIN set). The destructor finalises the module, stops the
// daemon and removes the mounts and the directory; the host's folders are
// never written, and a test process that dies takes the daemon with it.
//
//   OPENCRYPTOKI_TEST_PROCESS();             // once, at namespace scope of the test file
//   TEST(X, Y) {
//       SKIP_WITHOUT_OPENCRYPTOKI();         // GTEST_SKIP when not root / no namespaces here
//       OpenCryptokiToken token;             // throws std::runtime_error when it cannot start
//       token.ModulePath(); token.userPin(); token.slotId();
//   }
//
// Inside the network namespace only 127.0.0.1 exists (lo is brought up), so
// the simulator (tests/support/SimServer) still runs there.
#include "base/Pkcs11Api.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/SoftHsmToken.h"
#include "tests/support/TempDir.h"

class OpenCryptokiToken {
public:
    // Moves the process into private mount, IPC and network namespaces, makes
    // every mount private and brings lo up. Runs once; later calls return the
    // first answer. Empty when done, else why not (not root, namespaces not
    // allowed, the process already has threads).
    static const std::string& EnterPrivateNamespaces();
    // Why the fixture cannot run on this machine (not root, no namespaces);
    // empty otherwise. Any other failure to enter makes the fixture throw, so
    // that a machine able to run the tests never skips them.
    static const std::string& WhyUnavailable();

    explicit OpenCryptokiToken(std::string label = "Quillet OCK", std::string userPin = "123456",
                               std::string soPin = "11223344");
    ~OpenCryptokiToken();
    OpenCryptokiToken(const OpenCryptokiToken&) = delete;
    OpenCryptokiToken& operator=(const OpenCryptokiToken&) = delete;

    static std::string ModulePath() { return "/usr/lib/x86_64-linux-gnu/pkcs11/libopencryptoki.so"; }
    static constexpr CK_SLOT_ID SlotNumber = 3;  // the soft token's slot in the fixture's configuration
    CK_SLOT_ID slotId() const { return SlotNumber; }
    const std::string& label() const { return label_; }
    const std::string& userPin() const { return userPin_; }
    const std::string& soPin() const { return soPin_; }
    const std::filesystem::path& directory() const { return dir_.path(); }
    pid_t daemonPid() const { return daemon_.pid(); }
    // From the first mount to the initialised token.
    std::chrono::milliseconds setUpTime() const { return setUpTime_; }

    // A logged-in read-write session on the fixture's token. Opening it
    // finalises and re-initialises the module in this process, so sessions
    // of the code under test end.
    class TokenSession {
    public:
        TokenSession(CK_SLOT_ID slot, const std::string& userPin);
        ~TokenSession();
        TokenSession(const TokenSession&) = delete;
        TokenSession& operator=(const TokenSession&) = delete;
        CK_FUNCTION_LIST* f() const { return f_; }
        CK_SESSION_HANDLE handle() const { return session_; }

        std::vector<SoftHsmToken::Object> Objects() const;
        std::vector<CK_OBJECT_HANDLE> Find(CK_OBJECT_CLASS objectClass) const;
        // What C_WrapKey answers when asked the size of key wrapped under a
        // new session AES-256 key (CBC with padding): CKR_OK for a key that
        // can be copied off the token.
        CK_RV WrapUnderNewAesKey(CK_OBJECT_HANDLE key) const;

    private:
        CK_FUNCTION_LIST* f_ = nullptr;
        CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
    };
    std::unique_ptr<TokenSession> OpenSession() const { return std::make_unique<TokenSession>(slotId(), userPin_); }
    std::vector<SoftHsmToken::Object> Objects() const { return OpenSession()->Objects(); }

private:
    // Mount points, undone in reverse order.
    class Mounts {
    public:
        ~Mounts();
        void Bind(const std::filesystem::path& from, const std::filesystem::path& onto);
        void Tmpfs(const std::filesystem::path& onto, const char* options);

    private:
        std::vector<std::filesystem::path> targets_;
    };
    // pkcsslotd in the foreground as a child of this process.
    class Daemon {
    public:
        ~Daemon() { Stop(); }
        void Start(const std::filesystem::path& logFile);
        void Stop();
        pid_t pid() const { return pid_; }

    private:
        pid_t pid_ = -1;
    };

    void PrepareState() const;
    void InitialiseToken() const;

    TempDir dir_{"opencryptoki"};
    std::string label_, userPin_, soPin_;
    Mounts mounts_;
    Daemon daemon_;
    std::chrono::milliseconds setUpTime_{0};
};

// Enters the namespaces before main, while the process has one thread.
#define OPENCRYPTOKI_TEST_PROCESS()                                      \
    [[maybe_unused]] static const bool openCryptokiNamespacesEntered_ = \
        OpenCryptokiToken::EnterPrivateNamespaces().empty()

// In a test body or SetUp: skips when the fixture cannot run here.
#define SKIP_WITHOUT_OPENCRYPTOKI()                                                             \
    do {                                                                                        \
        if (!OpenCryptokiToken::WhyUnavailable().empty())                                       \
            GTEST_SKIP() << "openCryptoki token unavailable: " << OpenCryptokiToken::WhyUnavailable(); \
    } while (0)
